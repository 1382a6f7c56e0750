// The listing print (laid out on PDF pages, read back with pdftotext and a rendered page) and
// the update check (against a local HTTPS stand-in of the information page with a test CA),
// both driven through their real windows offscreen. Pictures go to build/screenshots/.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/Main.h"
#include "app/dialogs/ListingPrint.h"
#include "app/dialogs/Update.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "filetools/WebUpdate.h"
#include "tests/app_main/main_test_util.h"
#include "tests/support/TestCertificates.h"
#include "tests/app_main/window_probe.h"

using qp::test::ReadFile;
using qp::test::TempDir;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The "-" sends the text to standard output, where Run collects it, and "-layout" keeps the cells
// of a printed row on one text line, which the row and totals checks rely on. A failed run is
// recorded as a test failure but does not stop the caller. Each joined glyph is three bytes and is
// replaced by two, so resuming the search at the same position misses nothing and still ends.
std::string PdfText(const std::string& pdf) {
  std::string out;
  EXPECT_EQ(qptest::Run({"/usr/bin/pdftotext", "-layout", pdf, "-"}, &out), 0) << out;
  // The font may join "f" and "i" into one glyph.
  for (size_t at = out.find("\xEF\xAC\x81"); at != std::string::npos; at = out.find("\xEF\xAC\x81", at))
    out.replace(at, 3, "fi");
  return out;
}

// Gives -1 when the output has no "Pages:" line, so a missing or broken PDF fails the comparison
// with the expected count. The 6 skips the word itself, and atoi skips the blanks before the
// number.
int PdfPages(const std::string& pdf) {
  std::string out;
  qptest::Run({"/usr/bin/pdfinfo", pdf}, &out);
  const size_t at = out.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool HaveTool(const char* path) { return ::access(path, X_OK) == 0; }

// Every value follows from the row index, so a test can work out what a line must show: row 7 is
// entry007.txt with size 1007, ratio 7% and packed size 507. The zero padding keeps names distinct
// when searched for as text, since "entry1" would also match "entry10". The ratio starts again at
// 0% after 99 rows.
qp::TPrintListing Listing(int rows, const std::string& archive) {
  qp::TPrintListing l;
  l.ArchiveFile = Q(archive);
  for (int i = 0; i < rows; ++i)
    l.Rows.push_back({QStringLiteral("entry%1.txt").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("03/04/2021 05:06"),
                      QString::number(1000 + i), QStringLiteral("%1%").arg(i % 100), QString::number(500 + i)});
  // The totals are fixed and are not the sums of the rows, so the print must take them from the
  // listing. They give a ratio of 81%, because 23456789 is 19% of 123456789.
  l.TotalSize = 123456789;
  l.TotalPacked = 23456789;
  return l;
}

// Paper size and print time are fixed here because the tests depend on both: the page counts hold
// for A4 only, and the long list test looks for this very time in the text.
bool PrintToPdf(const qp::TPrintListing& listing, const std::string& pdf) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(Q(pdf));
  printer.setPageSize(QPageSize(QPageSize::A4));
  return qp::PrintArchiveList(printer, listing, QDateTime(QDate(2026, 12, 15), QTime(9, 8, 7)));
}

// The print tests read their results through the poppler tools. A skip raised in SetUp also keeps
// the test body from running, so a machine without the tools reports skipped tests and no
// failures. Each test gets its own temporary folder.
class ListingPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    qptest::EnsureApp();
    qptest::EnsureEnglishTexts();
    if (!HaveTool("/usr/bin/pdftotext") || !HaveTool("/usr/bin/pdfinfo")) GTEST_SKIP() << "poppler-utils missing";
  }
  TempDir dir{"qp-print"};
};

TEST_F(ListingPrint, LongListContinuesOnNewPagesWithHeadersAndTotalsAtTheEnd) {
  const std::string pdf = dir.Sub("long.pdf");
  ASSERT_TRUE(PrintToPdf(Listing(300, "/data/backups/daily.zip"), pdf));
  // A4: 49 lines fit below the headers (the bottom margin is 10 mm above the paper's edge).
  EXPECT_EQ(PdfPages(pdf), 7);
  const std::string text = PdfText(pdf);
  for (int page = 1; page <= 7; ++page) EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos);
  EXPECT_EQ(text.find("Page 8"), std::string::npos);
  // Seven hits on seven pages mean that the archive name stands once on each page and is not
  // repeated in the path line. The line break in the next search text makes sure that the path
  // ends with the folder.
  EXPECT_EQ(Count(text, "daily.zip"), 7);
  EXPECT_EQ(Count(text, "Filepath: /data/backups\n"), 7);
  EXPECT_EQ(Count(text, "Modiefied"), 7);
  EXPECT_NE(text.find("12/15/26 9:08:07 AM"), std::string::npos) << text.substr(0, 400);
  // Every entry once, in list order; the totals once, after the last.
  size_t last = 0;
  // Each name must be found further on in the text than the one before it, which proves the order
  // across page breaks as well. Starting from 0 works because the page headers stand before the
  // first entry.
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "entry%03d.txt", i);
    const size_t at = text.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    EXPECT_GT(at, last);
    last = at;
  }
  const size_t totals = text.find("300 File(s)");
  ASSERT_NE(totals, std::string::npos);
  EXPECT_GT(totals, last);
  // Cuts out the totals line alone, so that the figures cannot be matched in a row or a header. If
  // no line break follows, substr simply stops at the end of the text.
  const std::string totalLine = text.substr(totals, text.find('\n', totals) - totals);
  EXPECT_NE(totalLine.find("123,456,789"), std::string::npos) << totalLine;
  EXPECT_NE(totalLine.find("23,456,789"), std::string::npos) << totalLine;
  EXPECT_NE(totalLine.find("81%"), std::string::npos) << totalLine;
  // The columns stand in their order on each line.
  const size_t row = text.find("entry007.txt");
  const std::string rowLine = text.substr(row, text.find('\n', row) - row);
  const size_t date = rowLine.find("03/04/2021"), size = rowLine.find("1007"), ratio = rowLine.find("7%"),
               packed = rowLine.find("507");
  EXPECT_TRUE(date < size && size < ratio && ratio < packed) << rowLine;
}

TEST_F(ListingPrint, TotalsRatiosAndUnreadableValues) {
  // An empty optional stands for a value that could not be read. In the first case only 0.1% is
  // saved, which must show as 1%; in the second the packed size is twice the original, which must
  // show as 0% and not as a negative number.
  struct Case {
    std::optional<int64_t> size, packed;
    std::string expect;
  } cases[] = {
      {1000, 999, "1%"},         // something saved never shows as 0%
      {1000, 2000, "0%"},        // packed larger than the entry
      {123456789, 0, "0%"},      // nothing packed
      {std::nullopt, 5, "?%"},   // a total that could not be read
  };
  for (const Case& c : cases) {
    qp::TPrintListing l = Listing(3, "/t/small.zip");
    l.TotalSize = c.size;
    l.TotalPacked = c.packed;
    // One row also loses its size and ratio in every case, so the mark for an unreadable row is
    // checked beside both readable and unreadable totals.
    l.Rows[1].Size.reset();
    l.Rows[1].Ratio.reset();
    // All cases print to the same file name, so the text has to be read back before the next round
    // replaces it.
    const std::string pdf = dir.Sub("small.pdf");
    ASSERT_TRUE(PrintToPdf(l, pdf));
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = PdfText(pdf);
    const size_t totals = text.find("3 File(s)");
    ASSERT_NE(totals, std::string::npos) << text;
    const std::string line = text.substr(totals, text.find('\n', totals) - totals);
    EXPECT_NE(line.find(c.expect), std::string::npos) << line;
    if (c.size == 123456789) {
      EXPECT_NE(line.find("123,456,789"), std::string::npos) << line;
    }
    // The blanks around the question mark tell the unreadable total itself from the ratio, which
    // is printed as "?%" and would not match.
    if (!c.size) {
      EXPECT_NE(line.find(" ? "), std::string::npos) << line;
    }
    const size_t row = text.find("entry001.txt");
    const std::string rowLine = text.substr(row, text.find('\n', row) - row);
    EXPECT_NE(rowLine.find("?%"), std::string::npos) << rowLine;
  }
}

// The fold tick and the two punch holes on the left edge: rendered at 300 dpi and looked at.
TEST_F(ListingPrint, FilingMarksAtTheLeftEdgeOfEveryPage) {
  if (!HaveTool("/usr/bin/pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::string pdf = dir.Sub("marks.pdf");
  // 60 rows do not fit on one page of 49, so there is a second page on which the marks must be
  // repeated.
  ASSERT_TRUE(PrintToPdf(Listing(60, "/t/marks.zip"), pdf));
  ASSERT_EQ(PdfPages(pdf), 2);
  for (int page : {1, 2}) {
    const std::string base = dir.Sub("page" + std::to_string(page));
    // With -singlefile the tool adds no page number to the output name, so the picture is found at
    // the base name plus ".png". The resolution must agree with the pixels per millimetre used
    // below.
    ASSERT_EQ(qptest::Run({"/usr/bin/pdftoppm", "-gray", "-r", "300", "-f", std::to_string(page), "-l",
                           std::to_string(page), "-singlefile", "-png", pdf, base}),
              0);
    QImage img(Q(base + ".png"));
    ASSERT_FALSE(img.isNull());
    const double px = 300 / 25.4;  // pixels per mm
    // Takes the darkest pixel in a 7 by 7 square around the point, about 0.25 mm to each side, so
    // rounding in the drawing or rendering does not miss a thin line. The point must lie at least
    // 3 pixels inside the picture.
    auto darkNear = [&](double xmm, double ymm) {
      int darkest = 255;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          darkest = std::min(darkest, qGray(img.pixel(static_cast<int>(xmm * px) + dx, static_cast<int>(ymm * px) + dy)));
      return darkest < 235;  // lines 0.1 mm wide come out grey
    };
    // Half the height of an A4 page, 148.5 mm. The fold tick is expected there and the hole
    // centres 40 mm above and below it, at 108.5 and 188.5 mm.
    const double middle = 297 / 2.0;
    EXPECT_TRUE(darkNear(2.5, middle)) << "fold tick, page " << page;
    for (double centre : {middle - 40, middle + 40}) {
      // The four points lie 2 mm left, right, above and below a centre that is 5 mm from the
      // paper's edge, so together they test position and size of the circle.
      EXPECT_TRUE(darkNear(3, centre) && darkNear(7, centre) && darkNear(5, centre - 2) && darkNear(5, centre + 2))
          << "hole rim at " << centre << " mm, page " << page;
      // The centre has to stay light, since a hole is drawn as an outline and not as a filled
      // disc.
      EXPECT_FALSE(darkNear(5, centre)) << "hole centre, page " << page;
    }
    // At 128.5 mm, halfway between the upper hole and the fold tick. This also shows that the
    // darkness test does not simply accept any spot on the page.
    EXPECT_FALSE(darkNear(5, middle - 20)) << "nothing between the marks";
  }
}

// From the window: the Print command shows the preview of what the list holds, which saves a PDF.
TEST_F(ListingPrint, PrintCommandShowsPreviewOfTheListAndSavesPdf) {
  qptest::TProgramFolder folder;
  folder.WriteSettings("");
  const std::string zip = dir.Sub("shown.zip");
  qptest::MakeZip(zip, {"alpha.txt=300", "beta.txt=20", "docs/", "docs/gamma.txt=5"});
  auto w = qptest::StartWindow({Q(zip)});
  // The list is filled while events are processed, so the test waits for entries before it prints;
  // the preview is compared with the list's count further down.
  ASSERT_TRUE(qptest::PumpUntil([&] { return qp::Probe(*w).elvFiles()->Model()->Count() > 0; }));
  const std::string pdf = dir.Sub("from-window.pdf");
  {
    qp::TScriptedReplies replies;
    // The answer is set up before the command is triggered, because the preview is dealt with
    // while trigger() is still running. The preview itself ends as rejected, so the PDF can only
    // come from its own save button.
    replies.Answer(QDialog::Rejected, [&](QWidget* d) {
      auto* p = qobject_cast<qp::TfrmPrintList*>(d);
      // A fatal assertion inside a lambda leaves only the lambda and not the test, so the checks
      // after trigger() still run.
      ASSERT_TRUE(p);
      EXPECT_EQ(p->windowTitle(), "Print Preview");
      EXPECT_EQ(static_cast<int>(p->Listing().Rows.size()), qp::Probe(*w).elvFiles()->Model()->Count());
      EXPECT_EQ(p->Listing().ArchiveFile, Q(zip));
      qptest::Screenshot(p, "print_preview");
      // Save as PDF through its own button and file dialog.
      qp::TScriptedReplies inner;
      // This second script serves the file dialog that the button opens while the preview is still
      // being answered. It has to be in place before the click.
      inner.Answer(QDialog::Accepted, [&](QWidget* fd) {
        auto* f = qobject_cast<QFileDialog*>(fd);
        ASSERT_TRUE(f);
        f->selectFile(Q(pdf));
      });
      QTest::mouseClick(p->btnPdf, Qt::LeftButton);
    });
    w->findChild<QAction*>(QStringLiteral("actPrint"))->trigger();
    EXPECT_EQ(replies.Unexpected(), 0);
  }
  const std::string text = PdfText(pdf);
  for (const char* shown : {"alpha.txt", "beta.txt", "shown.zip", "Page 1", "File(s)"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

// ---- update check ---------------------------------------------------------------------------

TEST(UpdateVersions, ComparedPartByPartOverTheInstalledParts) {
  struct Case {
    const char *installed, *published;
    bool newer;
  } cases[] = {
      {"7.0.0.65", "7.0.1.0", true},  {"7.0.0.65", "7.0.0.65", false}, {"7.0", "7.0.1", false},
      {"7.0.0.65", "7.0.1", true},    {"7.0.0.65", "7.0.0.64", false}, {"7.0.0.65", "8", true},
      {"7.1", "7.0.9", false},        {"7.0.1.0", "7.0.x.99", false}, {"7.0.0.9", "7.0.0.10", true},
      {"7.0.0.65", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qp::tools::IsNewerVersion(c.installed, c.published), c.newer) << c.installed << " vs " << c.published;
}

TEST(UpdateVersions, MetaTagsInEitherOrderAndQuoting) {
  // The three tags cover double, single and no quotes, upper and lower case, and content placed
  // before name. The last tag has a name but no content and must leave no entry in the result.
  const auto info = qp::tools::ParseUpdatePage(
      "<html><head>\n<META NAME=\"mxVersion\" CONTENT=\"7.0.1.0\">\n"
      "<meta content='https://h/x.run' name='mxDownload'>\n<meta name=mxProduct content=Quillpack>\n"
      "<meta name=\"description\">\n</head></html>");
  EXPECT_EQ(info.at("mxVersion"), "7.0.1.0");
  EXPECT_EQ(info.at("mxDownload"), "https://h/x.run");
  EXPECT_EQ(info.at("mxProduct"), "Quillpack");
  EXPECT_EQ(info.count("description"), 0u);
}

// Tags of a page are read however long they are (a hostile page once overflowed the stack);
// "<metadata" is no meta tag, "< meta" is one, and a tag that never ends is none.
TEST(UpdateVersions, LongTagsAndTagForms) {
  const std::string longValue(900000, 'v');
  // The tags follow each other without a gap, so the reader must find each end correctly to reach
  // the next. The unquoted value made of equals signs ends at the blank before the stray "x", and
  // none of its 100000 characters may be taken for syntax.
  const auto info = qp::tools::ParseUpdatePage("<meta name=\"mxVersion\" content=\"" + longValue + "\">\n" +
                                               "<meta name=\"mxDownload\" content=" + std::string(100000, '=') + " x>" +
                                               "<metadata name=mxAuthor content=no>< meta name=mxProduct content=Quillpack>" +
                                               "<meta name=mxEmail content=" + std::string(50000, 'e'));
  EXPECT_EQ(info.at("mxVersion"), longValue);
  EXPECT_EQ(info.at("mxProduct"), "Quillpack");
  EXPECT_EQ(info.at("mxDownload"), std::string(100000, '='));
  EXPECT_EQ(info.count("mxAuthor"), 0u);
  EXPECT_EQ(info.count("mxEmail"), 0u);
}

// Each test gets its own server process and settings file. The settings object is global, so SetUp
// creates it before any window exists, and TearDown drops it after the windows local to the test
// body are gone and before the temporary folder is removed.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    qptest::EnsureApp();
    qptest::EnsureEnglishTexts();
    const auto& certs = qp::test::TestCertificates();
    server_ = std::make_unique<qp::test::TServerChild>(std::vector<std::string>{
        "/usr/bin/python3", std::string(QP_SOURCE_DIR) + "/tests/print_update/update_server.py", "--cert",
        certs.Cert, "--key", certs.Key});
    ASSERT_GT(server_->Port(), 0) << "the update stand-in did not start";
    qp::SettingsIni = std::make_unique<qp::TUnicodeIniFile>(dir.Sub("settings.ini"));
  }
  void TearDown() override { qp::SettingsIni.reset(); }

  // A window for the page, trusting the test CA, as installed version `installed`.
  std::unique_ptr<qp::TfrmUpdate> Window(const std::string& page, const std::string& installed = "7.0.0.65",
                                         int port = 0) {
    // Host and page are written to the settings before the window is created. Port 0 means the
    // port of the running server; another value lets a test aim at a port where nothing answers.
    qp::SettingsIni->WriteString("Update", "Host", "127.0.0.1:" + std::to_string(port ? port : server_->Port()));
    qp::SettingsIni->WriteString("Update", "Page", page);
    auto w = std::make_unique<qp::TfrmUpdate>();
    // The CA and the installed version are set on the finished window, so they must be in place
    // before Check is called. A test may still replace them until then.
    w->WebUpdate().CAFile = qp::test::TestCertificates().CA;
    w->WebUpdate().InstalledVersion = installed;
    w->show();
    return w;
  }

  // Callers read the verdict straight after this without waiting, so they rely on the click
  // returning only when the check is over.
  static void Check(qp::TfrmUpdate& w) { QTest::mouseClick(w.btn_Update, Qt::LeftButton); }

  // Download now, answering the save dialog with `file` (empty: Cancel) and the overwrite
  // question with `overwrite`.
  static std::vector<qp::TDialogRequest> Download(qp::TfrmUpdate& w, const std::string& file,
                                                  std::optional<bool> overwrite = {}) {
    // Needs a window whose check found a newer version, since the download button is disabled
    // otherwise. The answers are queued in the order in which the dialogs appear: first the file
    // name, then the overwrite question.
    qp::TScriptedReplies replies;
    replies.Answer(file.empty() ? QDialog::Rejected : QDialog::Accepted, [&](QWidget* d) {
      auto* f = qobject_cast<QFileDialog*>(d);
      ASSERT_TRUE(f);
      // Compares only the part after the last slash, so the folder that the dialog starts in does
      // not matter.
      EXPECT_EQ(f->selectedFiles().value(0).section(QLatin1Char('/'), -1), "qpsetup.run");
      if (!file.empty()) f->selectFile(Q(file));
    });
    if (overwrite) replies.Answer(*overwrite ? QMessageBox::Yes : QMessageBox::No);
    QTest::mouseClick(w.btnDl, Qt::LeftButton);
    EXPECT_EQ(replies.Unexpected(), 0);
    return replies.Requests();
  }

  // Must produce the same bytes as the server sends. The pattern repeats every 251 bytes, a prime,
  // so it does not line up with blocks of a power of two, and a lost, doubled or swapped block
  // shows in the comparison. Byte 1 is 7, and byte 36 is 252 % 251 = 1.
  static std::string SetupBytes() {
    std::string s(204800, '\0');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 7) % 251);
    return s;
  }

  // Only the files the test expects: no temporary leftovers.
  std::vector<std::string> FilesIn(const std::string& folder) {
    // A directory is listed in no particular order, so the names are sorted to allow comparison
    // with a fixed list.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir{"qp-update"};
  std::unique_ptr<qp::test::TServerChild> server_;
};

TEST_F(UpdateCheck, VerdictsOfTheCheck) {
  // The verdict is kept as a pointer to the text variable, so the text is read when the case runs,
  // and the address tells which verdict is meant. St0290 reports a newer version, St0289 that
  // there is none, and St0287 that the check failed.
  struct Case {
    const char *page, *installed;
    QString* verdict;
    const char* published;
  } cases[] = {
      {"/newer.htm", "7.0.0.65", &qp::ui::St0290, "7.0.1.0"},
      {"/same.htm", "7.0.0.65", &qp::ui::St0289, "7.0.0.65"},
      {"/v701.htm", "7.0", &qp::ui::St0289, "7.0.1"},
      {"/v701.htm", "7.0.0.65", &qp::ui::St0290, "7.0.1"},
      {"/redirect.htm", "7.0.0.65", &qp::ui::St0290, "7.0.1.0"},
      {"/noversion.htm", "7.0.0.65", &qp::ui::St0287, ""},
      {"/missing.htm", "7.0.0.65", &qp::ui::St0287, ""},
  };
  for (const Case& c : cases) {
    auto w = Window(c.page, c.installed);
    Check(*w);
    EXPECT_EQ(w->lblInfo->text(), *c.verdict) << c.page << " " << c.installed;
    EXPECT_EQ(w->lbl_YourVersion->text(), c.installed);
    EXPECT_EQ(w->lbl_WebVersion->text(), c.published) << c.page;
    // Only the verdict of a newer version may enable the download; it also moves the focus to that
    // button.
    EXPECT_EQ(w->btnDl->isEnabled(), c.verdict == &qp::ui::St0290) << c.page;
    if (c.verdict == &qp::ui::St0290) {
      EXPECT_EQ(w->focusWidget(), w->btnDl);
    }
    // The + 1 drops the leading slash of the page, which would otherwise act as a folder separator
    // in the picture's name.
    qptest::Screenshot(w.get(), std::string("update_") + (c.page + 1) + "_" + c.installed);
  }
}

TEST_F(UpdateCheck, UnreachableOrUntrustedServerCannotBeRead) {
  auto closed = Window("/newer.htm", "7.0.0.65", qp::test::ClosedLoopbackPort());
  Check(*closed);
  EXPECT_EQ(closed->lblInfo->text(), qp::ui::St0287);
  // A certificate the system does not trust is refused: HTTPS is checked, never skipped.
  auto untrusted = Window("/newer.htm");
  // Replaces the CA that Window has set. Server and page are the same as in the cases that
  // succeed, so the refusal can only come from the certificate check.
  untrusted->WebUpdate().CAFile = qp::test::TestCertificates().OtherCA;
  Check(*untrusted);
  EXPECT_EQ(untrusted->lblInfo->text(), qp::ui::St0287);
  EXPECT_FALSE(untrusted->btnDl->isEnabled());
}

TEST_F(UpdateCheck, DownloadWritesTheAnnouncedBytesUnderTheChosenName) {
  auto w = Window("/newer.htm");
  Check(*w);
  ASSERT_TRUE(w->btnDl->isEnabled());
  const std::string file = dir.Sub("out/new-setup.run");
  // The download goes to a folder of its own because the settings file lies in the main one. That
  // way the folder listing shows only what the download left behind.
  std::filesystem::create_directories(dir.Sub("out"));
  Download(*w, file);
  EXPECT_EQ(w->lblInfo->text(), qp::ui::St0293);
  EXPECT_EQ(ReadFile(file), SetupBytes());
  EXPECT_EQ(FilesIn(dir.Sub("out")), std::vector<std::string>{"new-setup.run"});
  // The progress window is hidden after the download but still exists, so its last state can be
  // read: the full length of 204,800 bytes in the label and on the bar.
  EXPECT_EQ(w->frmDl->lbl_File->text(), qp::ui::St0288 + " 204,800");
  EXPECT_EQ(w->frmDl->ProgressBar->value(), 204800);
  EXPECT_FALSE(w->frmDl->isVisible());
  // Nothing downloaded is made executable or started.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  qptest::Screenshot(w.get(), "update_downloaded");
}

TEST_F(UpdateCheck, FailedRefusedAndCancelledDownloadsLeaveNoFile) {
  std::filesystem::create_directories(dir.Sub("out"));
  const std::string file = dir.Sub("out/qpsetup.run");
  // Both pages pass the check and enable the button; the failure comes only with the download. The
  // cases share one folder, so each must leave it empty for the next.
  struct Case {
    const char* page;
    QString* verdict;
  } cases[] = {
      {"/short.htm", &qp::ui::St0287},  // ends before the announced length
      {"/plain.htm", &qp::ui::St0287},  // a program over plain HTTP is not fetched
  };
  for (const Case& c : cases) {
    auto w = Window(c.page);
    Check(*w);
    ASSERT_TRUE(w->btnDl->isEnabled()) << c.page;
    Download(*w, file);
    EXPECT_EQ(w->lblInfo->text(), *c.verdict) << c.page;
    EXPECT_TRUE(FilesIn(dir.Sub("out")).empty()) << c.page;
  }
  // Cancel in the save dialog.
  auto w = Window("/newer.htm");
  Check(*w);
  // The empty name makes the helper reject the save dialog. Cancelling has a verdict of its own,
  // St0294, apart from the one for failures.
  Download(*w, "");
  EXPECT_EQ(w->lblInfo->text(), qp::ui::St0294);
  EXPECT_TRUE(FilesIn(dir.Sub("out")).empty());
}

TEST_F(UpdateCheck, DecliningToOverwriteWritesNothing) {
  std::filesystem::create_directories(dir.Sub("out"));
  const std::string file = dir.Sub("out/qpsetup.run");
  qp::test::WriteFile(file, "the user's own file");
  auto w = Window("/newer.htm");
  Check(*w);
  const auto requests = Download(*w, file, false);
  // The first request is the save dialog and the second the overwrite question, whose wording is
  // checked next with the full path.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].text, QStringLiteral("File %1 already exists. Do you want to overwrite it?").arg(Q(file)));
  // Declining ends with the failure verdict and not with the one for a cancelled download.
  EXPECT_EQ(w->lblInfo->text(), qp::ui::St0287);
  EXPECT_EQ(ReadFile(file), "the user's own file");
  EXPECT_EQ(FilesIn(dir.Sub("out")), std::vector<std::string>{"qpsetup.run"});
  // Yes replaces it with the complete download.
  Download(*w, file, true);
  EXPECT_EQ(w->lblInfo->text(), qp::ui::St0293);
  EXPECT_EQ(ReadFile(file), SetupBytes());
}

TEST_F(UpdateCheck, CancelDuringTheDownloadStopsItAndLeavesNoFile) {
  std::filesystem::create_directories(dir.Sub("out"));
  auto w = Window("/slow.htm");
  Check(*w);
  // The user presses Cancel in the progress window once bytes have come in.
  auto progress = w->WebUpdate().OnDownload;
  bool pressed = false;
  w->WebUpdate().OnDownload = [&](int64_t received, int64_t total) {
    progress(received, total);
    // Waits for the first bytes, so that a transfer is really under way, and presses only once
    // although more calls may follow.
    if (received > 0 && !pressed) {
      pressed = true;
      EXPECT_TRUE(w->frmDl->isVisible());
      qptest::Screenshot(w->frmDl, "update_download_progress");
      // The click happens inside the download's own callback, so the download is still running and
      // has to notice the request after the callback returns.
      QTest::mouseClick(w->frmDl->btnCancel, Qt::LeftButton);
    }
  };
  // The save dialog is accepted here, so the cancelled verdict below can only come from the
  // progress window.
  Download(*w, dir.Sub("out/qpsetup.run"));
  // Without this check the test could not tell whether the callback ever got as far as pressing
  // Cancel.
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(w->CancelRequested());
  EXPECT_EQ(w->lblInfo->text(), qp::ui::St0294);
  EXPECT_TRUE(FilesIn(dir.Sub("out")).empty());
  EXPECT_FALSE(w->frmDl->isVisible());
}

}  // namespace
