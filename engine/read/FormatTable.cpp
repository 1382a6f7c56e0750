/*
 * Holds the format table installed for the process and makes extractors from any given table;
 * until one is installed, an empty table answers every lookup with null.
 */
#include "engine/read/FormatTable.h"

#include <atomic>

#include "engine/read/UnBase.h"

namespace {

class TEmptyFormatTable final : public TFormatTable {
 public:
  const TFormatDescriptor* Find(TArcType) const override { return nullptr; }
};

const TEmptyFormatTable kEmptyTable;
std::atomic<const TFormatTable*> gInstalled{nullptr};

}  // namespace

const TFormatTable& InstalledFormatTable() {
  const TFormatTable* t = gInstalled.load(std::memory_order_acquire);
  return t ? *t : kEmptyTable;
}

void InstallFormatTable(const TFormatTable& Table) {
  // Only the address is kept, so Table must outlive its readers.
  gInstalled.store(&Table, std::memory_order_release);
}

std::unique_ptr<TUnBase> NewExtractor(const TFormatTable& Table, TArcType Type) {
  const TFormatDescriptor* f = Table.Find(Type);
  return f && f->CreateExtractor ? f->CreateExtractor() : nullptr;
}
