/*
 * Keeps two replaceable callbacks behind one mutex; a lookup without a callback returns its
 * "unknown" value.
 */
#include "platform/shellinfo.h"

#include <mutex>

namespace qp::platform {
namespace {
std::mutex g_lock;
TypeNameProvider g_typeName;
IconIndexProvider g_iconIndex;
}  // namespace

void SetTypeNameProvider(TypeNameProvider provider) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_typeName = std::move(provider);
}

void SetIconIndexProvider(IconIndexProvider provider) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_iconIndex = std::move(provider);
}

std::string ShellTypeName(const std::string& fileName) {
  TypeNameProvider p;
  {
    // The provider is copied under the lock and called after its release, so it may call these
    // functions itself without deadlock.
    std::lock_guard<std::mutex> lock(g_lock);
    p = g_typeName;
  }
  return p ? p(fileName) : std::string();
}

int ShellIconIndex(const std::string& fileName) {
  IconIndexProvider p;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    p = g_iconIndex;
  }
  return p ? p(fileName) : -1;
}

}  // namespace qp::platform
