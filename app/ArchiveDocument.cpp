#include "app/ArchiveDocument.h"

#include "engine/component/Base.h"
#include "engine/read/ArcDir.h"
#include "engine/read/UnBase.h"
#include "engine/read/ZipCheck.h"
#include "engine/write/CompBase.h"

namespace qp {

void TSecret::Set(const QString& value) { Set(value.toStdString()); }

void TSecret::Set(std::string value) {
  Wipe();
  value_ = std::move(value);
  WipeSecret(value);
}

void TSecret::Wipe() { WipeSecret(value_); }

TArchiveDocument::TArchiveDocument()
    : ArcDir1(std::make_unique<TArcDir>()), IsArcOk(std::make_unique<TArcDir>()), ZipCheck(std::make_unique<TZipCheck>()) {}

TArchiveDocument::~TArchiveDocument() = default;

QString TArchiveDocument::ArchiveName() const { return QString::fromStdString(ArcDir1->ArchiveFile()); }

}  // namespace qp
