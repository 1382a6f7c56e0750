// Language files applied to dialogs, the text table and its translation, run-time
// switching of the language.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <map>

#include "common/FormHelpers.h"
#include "common/Language.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"
#include "common/UiTexts.h"
#include "common/UnicodeForm.h"
#include "tests/common/qt_app.h"
#include "tests/common/test_util.h"

#include "tests/common/text_table_expected.inc"

using namespace qp;
using qptest::TempDir;
using qptest::WriteFile;

namespace {

// A dialog with one control of each kind the language files address.
class TfrmSample : public TUnicodeform {
public:
  TfrmSample() {
    setObjectName("frmSample");
    setWindowTitle("Sample");
    auto* l = new QVBoxLayout(this);
    lblTwo = Add<QLabel>(l, "lblTwo", "design two");
    lblOne = Add<QLabel>(l, "lblOne", "design one");
    lblEmpty = Add<QLabel>(l, "lblEmpty", "design empty");
    lblMissing = Add<QLabel>(l, "lblMissing", "design missing");
    btnOK = Add<QPushButton>(l, "btnOK", "OK");
    chkKeep = Add<QCheckBox>(l, "chkKeep", "keep");
    gbOptions = new QGroupBox("Options", this);
    gbOptions->setObjectName("gbOptions");
    l->addWidget(gbOptions);
    cboLevel = new QComboBox(gbOptions);  // a grandchild: found below the group box
    cboLevel->setObjectName("cboLevel");
    cboLevel->addItems({"Store", "Fast", "Best"});
    memNotes = Add<QPlainTextEdit>(l, "memNotes", "");
    memNotes->setPlainText("line zero\nline one\nline two\nline three");
    tabs = new QTabWidget(this);
    tabs->setObjectName("tabs");
    auto* page = new QWidget;
    page->setObjectName("tsGeneral");
    tabs->addTab(page, "General");
    l->addWidget(tabs);
    actGo = new QAction("Go", this);
    actGo->setObjectName("actGo");
    addAction(actGo);
  }
  template <class W>
  W* Add(QVBoxLayout* l, const char* name, const char* text) {
    W* w = new W(this);
    w->setObjectName(name);
    if constexpr (std::is_same_v<W, QPlainTextEdit>) w->setPlainText(text);
    else w->setText(text);
    l->addWidget(w);
    return w;
  }
  QLabel *lblTwo, *lblOne, *lblEmpty, *lblMissing;
  QPushButton* btnOK;
  QCheckBox* chkKeep;
  QGroupBox* gbOptions;
  QComboBox* cboLevel;
  QPlainTextEdit* memNotes;
  QTabWidget* tabs;
  QAction* actGo;
};

const std::string kGermanText =
    "[frmSample]\r\n"
    "frmSample.Caption=Beispiel\r\n"
    "frmSample.lblTwo.Caption=Erste*|*Zweite\r\n"
    "frmSample.lblOne.Caption=Einzeln\r\n"
    "frmSample.lblEmpty.Caption=\r\n"
    "frmSample.btnOK.Caption=&Übernehmen\r\n"
    "FRMSAMPLE.BTNOK.HINT=Änderungen übernehmen\r\n"
    "frmSample.gbOptions.Caption=Optionen\r\n"
    "frmSample.cboLevel.items[1]=Schnell\r\n"
    "frmSample.cboLevel.items[2]=\r\n"
    "frmSample.cboLevel.items[3]=nie gelesen\r\n"
    "frmSample.memNotes.lines[0]=fsdef\r\n"
    "frmSample.memNotes.lines[1]=Zeile eins\r\n"
    "frmSample.memNotes.lines[3]=\r\n"
    "frmSample.tsGeneral.Caption=Allgemein\r\n"
    "frmSample.actGo.Caption=Los\r\n"
    "frmSample.chkKeep.Foo=ignored\r\n"
    "[Misc]\r\n"
    "St0006=Keine Archivdatei.*|*Bitte erneut laden.\r\n"
    "Col01=Name ✓ 𝄞\r\n"
    "rib001=Datei\r\n"
    "Tip05=\r\n";

struct Fixture {
  TempDir dir;
  Fixture() {
    qptest::EnsureApp();
    SetProgramFolder(dir.path);
    LanguageIni.reset();
    TextTableInitialization();
  }
  ~Fixture() {
    LanguageIni.reset();
    TextTableInitialization();
    SetProgramFolder("");
  }
};

}  // namespace

// The same language file in each encoding translates a shown dialog.
TEST(LanguageFiles, DialogTranslatedFromEachEncoding) {
  struct Enc {
    const char* name;
    std::string bom;
    const char* iconvName;
  } encs[] = {{"plain UTF-8", "", "UTF-8"},
              {"UTF-8 with BOM", "\xEF\xBB\xBF", "UTF-8"},
              {"UTF-16LE", "\xFF\xFE", "UTF-16LE"},
              {"UTF-16BE", "\xFE\xFF", "UTF-16BE"}};
  for (const Enc& e : encs) {
    SCOPED_TRACE(e.name);
    Fixture f;
    WriteFile(f.dir / "Deutsch.lng", e.bom + qptest::Iconv(kGermanText, e.iconvName));
    TfrmSample dlg;
    dlg.show();  // no language loaded: design texts stay
    EXPECT_EQ(dlg.windowTitle(), "Sample");
    dlg.hide();
    ASSERT_TRUE(LoadLanguage("Deutsch", {}));
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "Beispiel");
    EXPECT_EQ(dlg.lblTwo->text(), "Erste\nZweite\n");  // every piece ends with a line break
    EXPECT_EQ(dlg.lblOne->text(), "Einzeln\n");
    EXPECT_EQ(dlg.lblEmpty->text(), "design empty");      // empty value keeps the design text
    EXPECT_EQ(dlg.lblMissing->text(), "design missing");  // so does a missing key
    EXPECT_EQ(dlg.btnOK->text(), "&Übernehmen");
    EXPECT_EQ(dlg.btnOK->toolTip(), "Änderungen übernehmen");  // keys compared without case
    EXPECT_EQ(dlg.chkKeep->text(), "keep");
    EXPECT_EQ(dlg.gbOptions->title(), "Optionen");
    EXPECT_EQ(dlg.cboLevel->count(), 3);
    EXPECT_EQ(dlg.cboLevel->itemText(0), "Store");
    EXPECT_EQ(dlg.cboLevel->itemText(1), "Schnell");
    EXPECT_EQ(dlg.cboLevel->itemText(2), "Best");
    // "fsdef" and a missing key keep a memo line; an empty value empties it.
    EXPECT_EQ(dlg.memNotes->toPlainText(), "line zero\nZeile eins\nline two\n");
    EXPECT_EQ(dlg.tabs->tabText(0), "Allgemein");
    EXPECT_EQ(dlg.actGo->text(), "Los");

    // [Misc]: "*|*" is a line break; a name the file lacks gives an empty text.
    EXPECT_EQ(TranslateText("default", "St0006"), "Keine Archivdatei.\nBitte erneut laden.");
    EXPECT_EQ(TranslateText("default", "St0107"), "");
    EXPECT_EQ(TranslateText("default", "Tip05"), "");
  }
}

TEST(LanguageFiles, MissingFileAndNames) {
  Fixture f;
  EXPECT_EQ(TranslateText("English default", "St0006"), "English default");  // nothing loaded
  EXPECT_FALSE(LoadLanguage("Klingon", {}));
  EXPECT_EQ(LanguageIni, nullptr);
  EXPECT_EQ(ui::St0006, UiText("St0006"));
  EXPECT_FALSE(OpenLanguageFile("../etc/passwd"));  // only files of the program folder
  WriteFile(f.dir / "Deutsch.lng", "[Misc]\n");
  WriteFile(f.dir / "English.lng", "[Misc]\n");
  WriteFile(f.dir / "Français.lng", "[Misc]\n");
  WriteFile(f.dir / "notes.txt", "");
  EXPECT_EQ(FindLanguageFiles(QString::fromStdString(f.dir.path)),
            (QStringList{"Deutsch", "English", "Français"}));
  EXPECT_EQ(SplitWideText("a*|**|*b", "*|*", true), (QStringList{"a", "", "b"}));
  EXPECT_EQ(SplitWideText("a*|**|*b", "*|*", false), (QStringList{"a", "b"}));
  EXPECT_EQ(WideLeftStr("Größe", 3), "Grö");
}

// [Language] Language defaults to "English"; the help file follows the language: at start-up
// German and French have their own, any other the English one; a switch to a language
// without its own help file keeps the current one.
TEST(LanguageFiles, LanguageSettingAndHelpFile) {
  TempDir dir;
  const std::string name = dir / "qp.config.ini";
  TUnicodeIniFile settings(name);
  EXPECT_EQ(LanguageSetting(settings), "English");
  ASSERT_TRUE(settings.WriteString("Language", "Language", ""));
  EXPECT_EQ(LanguageSetting(settings), "English");
  ASSERT_TRUE(settings.WriteString("Language", "Language", "Deutsch"));
  EXPECT_EQ(LanguageSetting(settings), "Deutsch");
  const struct {
    const char* File;
    const char* AtStart;
    const char* AfterSwitch;  // from "Quillpack_fr.chm"
  } cases[] = {
      {"German.lng", "Quillpack_de.chm", "Quillpack_de.chm"},
      {"French.lng", "Quillpack_fr.chm", "Quillpack_fr.chm"},
      {"English.lng", "Quillpack.chm", "Quillpack.chm"},
      {"Deutsch.lng", "Quillpack.chm", "Quillpack_fr.chm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_EQ(HelpFileForLanguage(c.File), c.AtStart);
    EXPECT_EQ(HelpFileAfterLanguageSwitch(c.File, "Quillpack_fr.chm"), c.AfterSwitch);
  }
}

TEST(TextTable, HoldsEveryNameInOrderWithTheQuotedDefaults) {
  Fixture f;
  const QStringList expected = QString::fromLatin1(kNamesInOrder).split(' ');
  const auto& table = UiTextEntries();
  ASSERT_EQ(expected.size(), 581);
  ASSERT_EQ(table.size(), 581u);
  std::map<std::string, int> families;
  for (size_t i = 0; i < table.size(); ++i) {
    ASSERT_EQ(QString::fromLatin1(table[i].Name), expected[int(i)]) << "position " << i;
    std::string fam = table[i].Name;
    while (!fam.empty() && (std::isdigit(static_cast<unsigned char>(fam.back())))) fam.pop_back();
    if (fam.rfind("str", 0) == 0) fam = "str";
    ++families[fam];
    const bool narrow = fam == "rbh" || fam == "rbs" || fam == "rib" || fam == "rmu" || fam == "SCut";
    EXPECT_EQ(table[i].Narrow, narrow) << table[i].Name;
  }
  EXPECT_EQ(families, (std::map<std::string, int>{{"rbh", 53}, {"rbs", 6}, {"rib", 83}, {"rmu", 6}, {"SCut", 3},
                                                  {"Col", 13}, {"cbo", 20}, {"od", 15}, {"Tip", 30}, {"St", 338},
                                                  {"str", 14}}));
  for (const ExpectedText& e : kQuotedDefaults) {
    SCOPED_TRACE(e.name);
    const QString* t = FindText(table, e.name);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, QString::fromUtf8(e.text));
  }
  // Beside the table: the context-menu captions in [Shell] key order and the method names.
  ASSERT_EQ(ContextMenuCaptions().size(), 12u);
  EXPECT_EQ(ContextMenuCaptions().front(), "&Add to Archive...");
  EXPECT_EQ(ContextMenuCaptions()[6], "E&xtract to <folder name>");
  EXPECT_EQ(ContextMenuCaptions().back(), "&Open with Quillpack ");
  EXPECT_EQ(MethodNamePPMd() + MethodNameLZMA2() + MethodNameLZMA(), "PPMdLZMA2LZMA");
  // The variables are the table's texts.
  EXPECT_EQ(ui::St0029, "Can not write first start to registry!");
  EXPECT_EQ(ui::Col13, "Volume ID");
  EXPECT_EQ(ui::od14, "Quillpack Encrypted (*.qpe)|*.qpe ");
}

TEST(TextTable, LanguageFileReplacesTextsKeyByKey) {
  Fixture f;
  WriteFile(f.dir / "Deutsch.lng", kGermanText);
  WriteFile(f.dir / "Leer.lng", "[Misc]\nSt0107=Hilfe fehlt\n");
  ASSERT_TRUE(LoadLanguage("Deutsch", {}));
  EXPECT_EQ(ui::St0006, "Keine Archivdatei.\nBitte erneut laden.");
  EXPECT_EQ(ui::Col01, "Name ✓ 𝄞");  // narrow and wide texts both keep every character here
  EXPECT_EQ(ui::rib001, "Datei");
  EXPECT_EQ(ui::St0107, "");  // absent from the file: empty
  EXPECT_EQ(ui::Tip05, "");

  // A missing language leaves the previous language's texts in place.
  EXPECT_FALSE(LoadLanguage("Missing", {}));
  EXPECT_EQ(ui::St0006, "Keine Archivdatei.\nBitte erneut laden.");
  EXPECT_EQ(ui::rib001, "Datei");

  ASSERT_TRUE(LoadLanguage("Leer", {}));
  EXPECT_EQ(ui::St0107, "Hilfe fehlt");
  EXPECT_EQ(ui::St0006, "");

  TextTableInitialization();
  EXPECT_EQ(ui::St0107, "Can not find help file.");
  TextTableFinalization();
  EXPECT_TRUE(ui::St0107.isEmpty());
}

TEST(LanguageFiles, SwitchingRetranslatesOpenForms) {
  Fixture f;
  WriteFile(f.dir / "German.lng",
            "[frmMain]\nfrmMain.Caption=Hauptfenster\nfrmMain.lblStatus1.Caption=Bereit\n"
            "frmMain.btnOK.Caption=Falsch\n"
            "[frmSample]\nfrmSample.Caption=Beispiel\n[Misc]\nCol01=Name (de)\n");
  WriteFile(f.dir / "French.lng",
            "[frmMain]\nfrmMain.Caption=Fenêtre\n[frmSample]\nfrmSample.Caption=Exemple\n[Misc]\nCol01=Nom\n");
  QMainWindow main;
  main.setObjectName("frmMain");
  main.setWindowTitle("Quillpack");
  auto* status = new QLabel("Ready", &main);
  status->setObjectName("lblStatus1");
  SetMainForm(&main);
  main.show();
  TfrmSample dlg;
  dlg.setParent(&main, dlg.windowFlags());  // a dialog of the main window keeps its own section
  dlg.show();

  ASSERT_TRUE(LoadLanguage("German", {&main}));
  EXPECT_EQ(dlg.btnOK->text(), "OK");
  EXPECT_EQ(main.windowTitle(), "Hauptfenster");
  EXPECT_EQ(status->text(), "Bereit\n");
  EXPECT_EQ(ui::Col01, "Name (de)");
  EXPECT_EQ(dlg.windowTitle(), "Sample");  // an open dialog picks it up when next shown
  dlg.hide();
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Beispiel");

  ASSERT_TRUE(LoadLanguage("French", {&main}));
  EXPECT_EQ(main.windowTitle(), "Fenêtre");
  EXPECT_EQ(status->text(), "Bereit\n");  // a key the new file lacks keeps the current text
  EXPECT_EQ(ui::Col01, "Nom");
  dlg.hide();
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Exemple");
  SetMainForm(nullptr);
}
