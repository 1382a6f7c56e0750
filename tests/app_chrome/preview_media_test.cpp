// The preview pane plays media files, draws the pages of PDF documents and does not show
// office documents as garbled text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QMediaPlayer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTimer>
#include <cstring>

#include "app/FileList.h"
#include "app/Main.h"
#include "app/ViewerPages.h"
#include "common/DialogSeam.h"
#include "common/MultiViewer.h"
#include "common/SettingsFile.h"
#include "tests/app_commands/commands_util.h"
#include "tests/app_main/window_probe.h"

using namespace qptest;

// The media and PDF libraries keep objects for the life of the process. Their leaks are told
// apart by library name, which needs whole call stacks: those libraries keep no frame pointers.
extern "C" __attribute__((used)) const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

// One second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
std::string Wav() {
  const int rate = 8000, samples = rate;
  std::string data;
  for (int i = 0; i < samples; ++i) {
    const auto v = static_cast<int16_t>(8000 * ((i * 440 * 2 / rate) % 2 ? 1 : -1));
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto le32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto le16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  return "RIFF" + le32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) +
         le32(rate) + le32(rate * 2) + le16(2) + le16(16) + "data" + le32(static_cast<uint32_t>(data.size())) + data;
}

void WritePdf(const QString& path) {
  QPdfWriter pdf(path);
  pdf.setPageSize(QPageSize(QPageSize::A5));
  QPainter p(&pdf);
  p.setFont(QFont(QStringLiteral("Sans"), 24));
  p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 3), Qt::AlignCenter, QStringLiteral("Page one"));
  pdf.newPage();
  p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 3), Qt::AlignCenter, QStringLiteral("Page two"));
}

class MediaPreview : public ::testing::Test {
protected:
  void SetUp() override {
    if (!Have("/usr/bin/zip")) GTEST_SKIP() << "zip is not installed";
    const std::string in = dir_.Sub("in");
    qp::test::WriteFileMakingFolders(in + "/tone.wav", Wav());
    WritePdf(QString::fromStdString(in + "/paper.pdf"));
    // The start of a compound office document: binary, not text.
    std::string doc("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    doc += std::string(600, '\0') + "Word.Document";
    qp::test::WriteFile(in + "/letter.doc", doc);
    zip_ = dir_.Sub("m.zip");
    qp::test::RunOptions how;
    how.Cwd = in;
    ASSERT_EQ(qp::test::RunProgram({"/usr/bin/zip", "-q", zip_, "tone.wav", "paper.pdf", "letter.doc"}, nullptr, how), 0);
    w_ = StartWindow();
    w_->Seams().Pause = [](int) {};
    qp::SettingsIni->WriteInteger("Viewer", "ViewMode", 0);
    OpenInWindow(*w_, zip_);
    if (!qp::Probe(*w_).pnlPreview()->isVisibleTo(w_.get())) w_->btnShowViewer1Click();
    w_->resize(1000, 600);
  }

  void Preview(const QString& name) {
    qp::Probe(*w_).elvFiles()->Selection()->clearCurrentIndex();
    qp::Probe(*w_).elvFiles()->Selection()->clearSelection();
    ASSERT_TRUE(SelectRows(*w_, {name}));
    qp::Probe(*w_).VTimer()->stop();
    w_->VTimerTimer();
    qp::Probe(*w_).DKTimer()->stop();
    w_->DKTimerTimer();
    QCoreApplication::processEvents();
  }

  TProgramFolder folder_;
  qp::test::TempDir dir_{"qp-media"};
  std::string zip_;
  std::unique_ptr<qp::TfrmMain> w_;
};

}  // namespace

TEST_F(MediaPreview, PdfPagesAreDrawn) {
  Preview(QStringLiteral("paper.pdf"));
  auto* page = dynamic_cast<qp::TDocumentPage*>(qp::Probe(*w_).ATViewer()->ActivePage());
  ASSERT_TRUE(page) << "shown as: " << qp::Probe(*w_).ATViewer()->DisplayedText().left(40).toStdString();
  EXPECT_EQ(page->Document()->status(), QPdfDocument::Status::Ready);
  EXPECT_EQ(page->Document()->pageCount(), 2);
  EXPECT_TRUE(page->Widget()->isVisible());
  // The first page holds its text: some of it is dark.
  const QImage first = page->Document()->render(0, QSize(300, 420)).convertToFormat(QImage::Format_RGB32);
  int dark = 0;
  for (int y = 0; y < first.height(); ++y)
    for (int x = 0; x < first.width(); ++x) dark += qGray(first.pixel(x, y)) < 128;
  EXPECT_GT(dark, 50);
  // The view draws its pages in the background; let it.
  PumpUntil([] { return false; }, 500);
  Screenshot(w_.get(), "chrome_preview_pdf");
}

TEST_F(MediaPreview, MediaIsLoadedIntoThePlayer) {
  Preview(QStringLiteral("tone.wav"));
  auto* page = dynamic_cast<qp::TMediaPage*>(qp::Probe(*w_).ATViewer()->ActivePage());
  ASSERT_TRUE(page);
  QMediaPlayer* player = page->Player();
  ASSERT_TRUE(PumpUntil([&] {
    return player->mediaStatus() == QMediaPlayer::LoadedMedia || player->error() != QMediaPlayer::NoError;
  }));
  EXPECT_EQ(player->error(), QMediaPlayer::NoError) << player->errorString().toStdString();
  EXPECT_EQ(player->mediaStatus(), QMediaPlayer::LoadedMedia);
  EXPECT_NEAR(player->duration(), 1000, 50);
  EXPECT_EQ(player->playbackState(), QMediaPlayer::StoppedState);  // nothing plays by itself
  Screenshot(w_.get(), "chrome_preview_media");
  // The next entry unloads the player.
  Preview(QStringLiteral("paper.pdf"));
  EXPECT_TRUE(player->source().isEmpty());
}

TEST_F(MediaPreview, OfficeDocumentsAreNotShownAsText) {
  Preview(QStringLiteral("letter.doc"));
  EXPECT_EQ(qp::Probe(*w_).ATViewer()->ActivePage(), nullptr);
  const QString shown = qp::Probe(*w_).ATViewer()->DisplayedText();
  EXPECT_FALSE(shown.contains(QStringLiteral("Word.Document")));
  EXPECT_FALSE(shown.isEmpty());
  Screenshot(w_.get(), "chrome_preview_office");
}
