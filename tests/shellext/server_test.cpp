// The library as a server: its class factory, its unload answer, reading the selection, and
// registration into the registry stand-in read back through the stand-in; and the host
// program end to end.
#include "platform/registry.h"
#include "tests/shellext/ShellExtFixture.h"

namespace qp::shellext::test {
namespace {

using qp::platform::RegistryRoot;

const char* const Clsid = "{2F860D81-AF3C-11D4-BDB3-00E0987D2490}";
// Built from Clsid, so it has to stay below it: within one file, such objects are initialized in
// the order they are written.
const std::string ClassKey = std::string("Software\\Classes\\CLSID\\") + Clsid;
// A key shared by all shell extensions, where each has a value named by its class id. The tests
// therefore look for a value here, not for a subkey.
const char* const Approved = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// The library and the test each have their own setting for the registry file. SetUp points both to
// the same path, so that Read sees what the library wrote.
class RegistryTest : public ShellExtTest {
 protected:
  // The base class comes first, because Root and Library are ready only after it.
  void SetUp() override {
    ShellExtTest::SetUp();
    File = Root.Sub("etc/registry");
    ASSERT_TRUE(Library->SetRegistryFile);
    Library->SetRegistryFile(File.c_str());
    qp::platform::SetRegistryFile(RegistryRoot::LocalMachine, File);
  }
  // Undone in the reverse order of SetUp. The test's registry setting belongs to the process and
  // not to the fixture, so it would otherwise outlive this test and point into its folder.
  void TearDown() override {
    qp::platform::SetRegistryFile(RegistryRoot::LocalMachine, "");
    ShellExtTest::TearDown();
  }
  // Gives nullopt for a missing value and an empty string for one that is there but empty. The
  // table below needs that difference.
  std::optional<std::string> Read(const std::string& key, const std::string& name) {
    std::string v;
    if (!qp::platform::RegistryReadString(RegistryRoot::LocalMachine, key, name, v)) return std::nullopt;
    return v;
  }
  std::string File;
};

TEST_F(RegistryTest, RegisterWritesEveryEntryOnceAndUnregisterLeavesTheSharedKeys) {
  // An empty Name means the key's default value. An empty Value still has to be present, as for
  // the shellex keys.
  const struct {
    std::string Key, Name, Value;
  } entries[] = {
      {ClassKey, "", "Quillpack Shell Extension 32"},
      {ClassKey + "\\InprocServer32", "", Bin + "libqpshellext64.so"},
      {ClassKey + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {"Software\\Classes\\*\\shellex", "", ""},
      {"Software\\Classes\\*\\shellex\\ContextMenuHandlers", "", ""},
      {"Software\\Classes\\*\\shellex\\ContextMenuHandlers\\Quillpack", "", Clsid},
      {"Software\\Classes\\Folder\\shellex", "", ""},
      {"Software\\Classes\\Folder\\shellex\\ContextMenuHandlers", "", ""},
      {"Software\\Classes\\Folder\\shellex\\ContextMenuHandlers\\Quillpack", "", Clsid},
      {Approved, Clsid, "Quillpack Shell Extension"},
  };
  // A default value that was there is replaced.
  ASSERT_TRUE(qp::platform::RegistryWriteString(RegistryRoot::LocalMachine, "Software\\Classes\\*\\shellex", "",
                                                "old"));
  auto expectAll = [&] {
    // An optional without a value is unequal to any string, so a missing entry fails even where
    // the expected text is empty.
    for (const auto& e : entries) EXPECT_EQ(Read(e.Key, e.Name), e.Value) << e.Key << " " << e.Name;
  };
  ASSERT_EQ(Library->RegisterServer(), S_OK);
  expectAll();
  const std::string once = qp::test::ReadFile(File);
  ASSERT_EQ(Library->RegisterServer(), S_OK);
  // Compares the whole file byte for byte, so a doubled entry or a changed order would show as
  // well.
  EXPECT_EQ(qp::test::ReadFile(File), once) << "registering twice leaves one set of entries";
  struct stat st;
  ASSERT_EQ(::stat(File.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "every user's host reads the machine root";

  ASSERT_EQ(Library->UnregisterServer(), S_OK);
  // The key and its subkey are checked separately, since removing a key need not show that what
  // lay below it has gone.
  EXPECT_FALSE(qp::platform::RegistryKeyExists(RegistryRoot::LocalMachine, ClassKey));
  EXPECT_FALSE(qp::platform::RegistryKeyExists(RegistryRoot::LocalMachine, ClassKey + "\\InprocServer32"));
  EXPECT_FALSE(qp::platform::RegistryKeyExists(RegistryRoot::LocalMachine,
                                               "Software\\Classes\\*\\shellex\\ContextMenuHandlers\\Quillpack"));
  EXPECT_FALSE(qp::platform::RegistryKeyExists(RegistryRoot::LocalMachine,
                                               "Software\\Classes\\Folder\\shellex\\ContextMenuHandlers\\Quillpack"));
  // The handlers key is shared with other programs' extensions, so only the entry of this library
  // may go.
  EXPECT_TRUE(qp::platform::RegistryKeyExists(RegistryRoot::LocalMachine,
                                              "Software\\Classes\\*\\shellex\\ContextMenuHandlers"));
  // Unregistering leaves the approval value in place.
  EXPECT_EQ(Read(Approved, Clsid), "Quillpack Shell Extension");
  EXPECT_EQ(Library->UnregisterServer(), S_OK) << "nothing left to remove is no failure";

  // Registers once more on top of what unregistering left behind, to show that the remains do not
  // get in the way.
  ASSERT_EQ(Library->RegisterServer(), S_OK);
  expectAll();
}

TEST_F(RegistryTest, RegistryThatCannotBeWrittenFails) {
  // /dev/null is no folder, so nothing can be made below it. Unlike a permission, this stops the
  // superuser too, so the test holds for whoever runs it.
  Library->SetRegistryFile("/dev/null/registry");
  EXPECT_EQ(Library->RegisterServer(), E_FAIL);
  EXPECT_EQ(Library->UnregisterServer(), E_FAIL);
}

TEST_F(ShellExtTest, ClassFactoryAndUnloadAnswer) {
  // Starts as a non-null value to show that a failed request clears the caller's pointer.
  void* object = reinterpret_cast<void*>(1);
  const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(Library->GetClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  // The class is known, but its factory is not itself a context menu.
  EXPECT_EQ(Library->GetClassObject(CLSID_ContextMenu, IID_IContextMenu, &object), E_NOINTERFACE);
  // The failed requests must not leave a count behind that would keep the library loaded.
  EXPECT_EQ(Library->CanUnloadNow(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(Library->GetClassObject(CLSID_ContextMenu, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  // A non-null first argument asks for aggregation, which is refused. The factory serves merely as
  // an outer object that is at hand.
  EXPECT_EQ(factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&a)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&a)), E_NOINTERFACE);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_NE(a, b) << "one new object per request";
  IContextMenu* menu = nullptr;
  // QueryInterface adds a reference to the same object, so it lives on after a->Release() until
  // the menu pointer is released too.
  ASSERT_EQ(a->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
  EXPECT_EQ(Library->CanUnloadNow(), S_FALSE);
  a->Release();
  b->Release();
  EXPECT_EQ(Library->CanUnloadNow(), S_FALSE) << "the menu still holds a";
  menu->Release();
  // The factory is still held at this point, yet the answer is S_OK: a plain factory reference
  // does not keep the library loaded, only objects and LockServer do.
  EXPECT_EQ(Library->CanUnloadNow(), S_OK);
  factory->LockServer(true);
  EXPECT_EQ(Library->CanUnloadNow(), S_FALSE);
  factory->LockServer(false);
  factory->Release();
  EXPECT_EQ(Library->CanUnloadNow(), S_OK);
}

// The failing selections come first and the good one last, which also shows that an object refused
// before can still be given a selection.
TEST_F(ShellExtTest, SelectionErrors) {
  HRESULT hr = E_FAIL;
  Menu = Library->CreateContextMenu(&hr);
  ASSERT_TRUE(Menu);
  IShellExtInit* init = nullptr;
  ASSERT_EQ(Menu->QueryInterface(IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), E_INVALIDARG);
  // Gives back the reference that QueryInterface added; Menu keeps its own.
  init->Release();
  EXPECT_EQ(Select(MakeItems({"a.txt"}), false), DV_E_FORMATETC) << "the data object's code comes back";
  EXPECT_EQ(Select({}), E_FAIL);
  // After a failed selection there is nothing to offer, so the query inserts no entries and
  // returns 0.
  EXPECT_EQ(Query().Result, 0);
  // A path far longer than the desktop's old limit is taken whole.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(200, 'f') + ".rar";
  // The path has over 600 characters, but each name stays below the 255 bytes that common Linux
  // file systems allow.
  ASSERT_EQ(Select(MakeItems({deep})), S_OK);
  const TQuery q = Query(CMF_NORMAL);
  EXPECT_EQ(q.Result, 5);
  EXPECT_NE(q.Listing.find("E-Mail " + std::string(200, 'f') + ".rar"), std::string::npos) << q.Listing;
}

// The host program: registration into a given registry, the library found through it, the
// menu listed and a command invoked.
TEST_F(ShellExtTest, HostRegistersListsAndInvokes) {
  // Host and library run in a process of their own here, so everything passes through files: the
  // registry given by path, the settings and the program's record.
  const std::string registry = Root.Sub("etc/registry");
  std::string out;
  ASSERT_EQ(qp::test::RunProgram({QP_SHELLHOST, "--register", "--library", Bin + "libqpshellext64.so", "--registry",
                                  registry}, &out), 0) << out;
  EXPECT_EQ(out, "register: 0x00000000\n");
  const std::vector<std::string> paths = MakeItems({"docs/-letter.txt"});
  WriteSettings("[Shell]\nSubMenu=0\nIcons=0\n");
  out.clear();
  // No library is named, so the host has to find it through the registration made above. The "--"
  // ends the options, and 3 is the offset of "Add to -letter.zip".
  ASSERT_EQ(qp::test::RunProgram({QP_SHELLHOST, "--registry", registry, "--invoke", "3", "--", paths[0]}, &out), 0)
      << out;
  EXPECT_EQ(out, "result: 6\nseparator\n" + std::string("item\t5\t-\tAdd to Archive...\n") +
                     "item\t3\t-\tAdd to -letter.zip\nitem\t4\t-\tAdd to -letter.7z\n"
                     "item\t2\t-\tZip and E-Mail -letter.zip\nitem\t1\t-\tZip and E-Mail Extra...\n"
                     "item\t0\t-\tMD5 Checksum\ninvoke: 0x00000000\n");
  const std::optional<TRecord> r = WaitForRecord("qpshell");
  ASSERT_TRUE(r);
  // The name's leading dash does no harm, because the paths are passed in full and so begin with a
  // slash.
  EXPECT_EQ(r->Args, (std::vector<std::string>{"-a", Data + "docs/-letter.zip", paths[0]}));

  ASSERT_EQ(qp::test::RunProgram({QP_SHELLHOST, "--unregister", "--library", Bin + "libqpshellext64.so",
                                  "--registry", registry}, &out), 0);
  out.clear();
  // A library given by a relative path makes the host end with a failure code.
  EXPECT_NE(qp::test::RunProgram({QP_SHELLHOST, "--registry", registry, "--library", "relative.so", paths[0]}, &out),
            0);
}

}  // namespace
}  // namespace qp::shellext::test
