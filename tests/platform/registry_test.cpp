// The registry stand-in: keys made on demand, values that survive any text, case-blind
// key paths, and one file per root.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"

using namespace qp::platform;

namespace {

// Gives every test a fresh directory with one file per root. The user file lies in a subdirectory
// that SetUp does not make, so the first write has to make it.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so the template must be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/qp-reg-XXXXXX";
    FDir = ::mkdtemp(tmpl);
    SetRegistryFile(RegistryRoot::CurrentUser, FDir + "/user/registry");
    SetRegistryFile(RegistryRoot::LocalMachine, FDir + "/machine");
  }
  void TearDown() override {
    SetRegistryFile(RegistryRoot::CurrentUser, "");
    SetRegistryFile(RegistryRoot::LocalMachine, "");
    std::filesystem::remove_all(FDir);
  }
  std::string FDir;
};

}  // namespace

TEST_F(RegistryTest, ValuesRoundTripAnyText) {
  const std::string odd[] = {"plain", "a=b", "[section]", "line\nbreak\r", "back\\slash\\", "", "=\\e\\n"};
  int i = 0;
  for (const std::string& v : odd) {
    // Odd rounds put the separator into the name as well: the second value is stored under "n1=x".
    const std::string name = "n" + std::to_string(i) + (i % 2 ? "=x" : "");
    ++i;
    ASSERT_TRUE(RegistryWriteString(RegistryRoot::CurrentUser, "Software\\Quillpack\\Test", name, v));
    std::string back;
    ASSERT_TRUE(RegistryReadString(RegistryRoot::CurrentUser, "Software\\Quillpack\\Test", name, back));
    EXPECT_EQ(back, v);
  }
  // Nothing written can open another section.
  std::ifstream in(RegistryFile(RegistryRoot::CurrentUser));
  std::string line;
  int sections = 0;
  while (std::getline(in, line)) sections += !line.empty() && line[0] == '[';
  // The path has three levels, Software, Quillpack and Test, and each has its own section line.
  // The values "[section]" and "line\nbreak\r" must not add a fourth.
  EXPECT_EQ(sections, 3);
}

TEST_F(RegistryTest, KeysAreMadeWithTheirParentsAndFoundWithoutCase) {
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::CurrentUser, "A\\B"));
  // The trailing backslash adds no empty key; A and A\B come into being along with A\B\C.
  ASSERT_TRUE(RegistryCreateKey(RegistryRoot::CurrentUser, "A\\B\\C\\"));
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "a\\b"));
  EXPECT_TRUE(RegistryKeyExists(RegistryRoot::CurrentUser, "A\\B\\c"));
  EXPECT_FALSE(RegistryKeyExists(RegistryRoot::LocalMachine, "A"));
  ASSERT_TRUE(RegistryWriteString(RegistryRoot::CurrentUser, "a\\b", "Value", "1"));
  ASSERT_TRUE(RegistryWriteString(RegistryRoot::CurrentUser, "A\\B", "VALUE", "2"));
  // The second write differs only in case, so it replaces the text of the same value while the
  // name keeps the spelling it was first given.
  EXPECT_EQ(RegistryValueNames(RegistryRoot::CurrentUser, "A\\B"), std::vector<std::string>{"Value"});
  std::string v;
  EXPECT_TRUE(RegistryReadString(RegistryRoot::CurrentUser, "A\\B", "value", v));
  EXPECT_EQ(v, "2");
  EXPECT_FALSE(RegistryReadString(RegistryRoot::CurrentUser, "A\\B", "other", v));
  // A missing key and a missing value both read as false.
  EXPECT_FALSE(RegistryReadString(RegistryRoot::CurrentUser, "A\\X", "value", v));
}
