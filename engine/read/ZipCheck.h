// The integrity tester: runs the extractor of the archive's type in test mode (nothing is
// written), relays its events and turns each entry's end into OnStatus and OnEnd.
#pragma once

#include <functional>
#include <memory>

#include "engine/read/FormatTable.h"
#include "engine/read/UnBase.h"

class TZipCheck : public TUnBase {
 public:
  TZipCheck();
  ~TZipCheck() override;

  // The key sets copied into zip, jar and BlakHole extractors before the test.
  const TSeedKeyRecord& SeedDataKeys() const { return FSeedDataKeys; }
  void SetSeedDataKeys(const TSeedKeyRecord& Value) { FSeedDataKeys = Value; }
  const TSeedKeyRecord& SeedHeaderKeys() const { return FSeedHeaderKeys; }
  void SetSeedHeaderKeys(const TSeedKeyRecord& Value) { FSeedHeaderKeys = Value; }

  // A zip cut short (no end record) is still a zip here: its entries are tested and the
  // damage reported, as the directory reader lists it.
  void SetArchiveFile(const std::string& Value) override;
  // Setting the type detects it again; the same holds there.
  void SetArcType(TArcType Value) override;

  // The types a test runs for: the testable types and, when TestCabinets is on, cabinets too
  // (their reader checks each block as it goes, so a test can tell good from damaged).
  bool CanTest(TArcType Type) const;
  bool TestCabinets = false;

  // Runs the test. Every failure goes through OnError; nothing is raised to the caller.
  void Activate();

  // Once per tested entry with the extractor's CRC verdict (Sender: the extractor).
  TOnIntegrityStatus OnStatus;
  // Right after OnStatus for the same entry (hides the extractors' OnEnd of the base).
  TOnIntegrityEnd OnEnd;

  // The formats the test dispatches through: the installed table unless one is given.
  const TFormatTable& FormatTable() const { return FFormats ? *FFormats : InstalledFormatTable(); }
  void SetFormatTable(const TFormatTable& Value) { FFormats = &Value; }

  // The extractor of a type; null when the table has none for it. Tests may replace it.
  std::function<std::unique_ptr<TUnBase>(TArcType)> ExtractorFactory;

  // The extractor of the run in progress (null outside Activate).
  TUnBase* Extractor() const { return FExtractor.get(); }

 private:
  void KeepZipWithoutEndRecord();
  const TFormatTable* FFormats = nullptr;
  std::unique_ptr<TUnBase> FExtractor;
  TSeedKeyRecord FSeedDataKeys;
  TSeedKeyRecord FSeedHeaderKeys;
};
