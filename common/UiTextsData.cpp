// English defaults of the archive manager's texts, in table order (keep it: translators'
// files and the table's users go by name, the order is the table's own).
// Texts whose English wording has not been settled yet are empty; the window that shows
// a text sets its wording here.
#include "common/UiTextNames.h"
#include "common/UiTexts.h"

namespace qp::ui {

// The value set here and the Default in the row of the same name in UiTextEntries() are two
// separate copies. TextTableInitialization() overwrites the variable with the table's copy, so a
// wording changed only here is lost as soon as that runs, and one changed only in the table is not
// seen before it. Change both together, as with "Create a new archive", which stands in both
// places.
QString rbh002 = QString::fromUtf8("Create a new archive");
// These are objects at namespace scope, built at run time in the order written here. The language
// does not fix their order against objects of other source files, so a global elsewhere that reads
// one of these texts in its own constructor may do so before the text exists. Code called from
// main() finds them built.
QString rbh003 = QString::fromUtf8("");
// fromUtf8 decodes the bytes of the literal, so a text may hold characters outside ASCII as long
// as the literals are compiled as UTF-8. InitializeTexts() decodes the table's default in the same
// way. The key is different: TranslateTexts() and FindText() read it as Latin-1, so it is best
// kept to plain ASCII.
QString rbh004 = QString::fromUtf8("");
QString rbh005 = QString::fromUtf8("");
QString rbh006 = QString::fromUtf8("");
QString rbh007 = QString::fromUtf8("");
QString rbh008 = QString::fromUtf8("");
QString rbh009 = QString::fromUtf8("");
QString rbh010 = QString::fromUtf8("");
QString rbh011 = QString::fromUtf8("");
QString rbh012 = QString::fromUtf8("");
QString rbh013 = QString::fromUtf8("");
QString rbh014 = QString::fromUtf8("");
QString rbh015 = QString::fromUtf8("");
QString rbh016 = QString::fromUtf8("");
QString rbh017 = QString::fromUtf8("");
// The numbers jump from rbh017 to rbh023. FindText() compares whole names and needs no unbroken
// run: UiText("rbh018") goes through the entire table, finds no row and returns an empty string. A
// loop that builds names from a counter therefore gets silent blanks in the gaps, not an error.
QString rbh023 = QString::fromUtf8("");
QString rbh024 = QString::fromUtf8("");
QString rbh025 = QString::fromUtf8("");
// rbh026 has no variable and no row. A new text needs three things that agree: the variable here,
// its declaration in UiTextNames.h and a row in the table with the same key and the address of
// that variable. A variable without a row still compiles, but then neither TranslateUiTexts() nor
// TextTableFinalization() reaches it.
QString rbh027 = QString::fromUtf8("");
QString rbh028 = QString::fromUtf8("");
QString rbh029 = QString::fromUtf8("");
QString rbh030 = QString::fromUtf8("");
QString rbh031 = QString::fromUtf8("");
QString rbh032 = QString::fromUtf8("");
QString rbh033 = QString::fromUtf8("");
QString rbh034 = QString::fromUtf8("");
QString rbh035 = QString::fromUtf8("");
QString rbh036 = QString::fromUtf8("");
QString rbh037 = QString::fromUtf8("");
// rbh038 to rbh040 are skipped. The key in a row is a string of its own, and the compiler does not
// compare it with the variable beside it: a row with the key "rbh041" and the address of rbh042
// would build, and the translation of one text would land in the other. When a row is copied, the
// name has to be changed in both columns.
QString rbh041 = QString::fromUtf8("");
QString rbh042 = QString::fromUtf8("");
QString rbh043 = QString::fromUtf8("");
QString rbh044 = QString::fromUtf8("");
QString rbh045 = QString::fromUtf8("");
QString rbh046 = QString::fromUtf8("");
QString rbh047 = QString::fromUtf8("");
QString rbh048 = QString::fromUtf8("");
QString rbh049 = QString::fromUtf8("");
QString rbh050 = QString::fromUtf8("");
// There are no texts between rbh050 and rbh056, and none for rbh057 and rbh062. The gaps have to
// stay: translators' files hold their lines under these keys, so moving rbh058 down to fill a hole
// would give it the words that were written for another text, or none at all.
QString rbh056 = QString::fromUtf8("");
QString rbh058 = QString::fromUtf8("");
QString rbh059 = QString::fromUtf8("");
QString rbh060 = QString::fromUtf8("");
QString rbh061 = QString::fromUtf8("");
QString rbh063 = QString::fromUtf8("");
QString rbh064 = QString::fromUtf8("");
QString rbh065 = QString::fromUtf8("");
QString rbh066 = QString::fromUtf8("");
QString rbh067 = QString::fromUtf8("");
QString rbh068 = QString::fromUtf8("");
QString rbh069 = QString::fromUtf8("");
QString rbh070 = QString::fromUtf8("");
// rbs01 and rbs02 are two full sentences for the two directions of one move, below and above the
// ribbon, and not one sentence with a word filled in. A translation can therefore word each of
// them freely, and the code that shows them has to choose between two texts.
QString rbs01 = QString::fromUtf8("Show Quick Access Toolbar Below the Ribbon");
QString rbs02 = QString::fromUtf8("Show Quick Access Toolbar Above the Ribbon");
QString rbs03 = QString::fromUtf8("Minimize the Ribbon");
QString rbs04 = QString::fromUtf8("Add to Quick Access Toolbar");
QString rbs05 = QString::fromUtf8("Customize Quick Access Toolbar");
QString rbs06 = QString::fromUtf8("Remove from Quick Access Toolbar");
// None of the rib texts holds an ampersand. Where a widget takes "&" as the mark of a shortcut
// letter, as Qt's buttons and menus do, one added here would vanish from the screen: "R&D" is
// shown as "RD" with the D as its shortcut, and only "R&&D" is shown as "R&D".
QString rib001 = QString::fromUtf8("File");
QString rib002 = QString::fromUtf8("New");
QString rib003 = QString::fromUtf8("Open");
QString rib004 = QString::fromUtf8("Add");
QString rib005 = QString::fromUtf8("Extract");
QString rib006 = QString::fromUtf8("1-Click-Extract");
QString rib007 = QString::fromUtf8("CheckOut");
QString rib008 = QString::fromUtf8("Extract and Install");
QString rib009 = QString::fromUtf8("Attach to Mail");
QString rib010 = QString::fromUtf8("Burn to CD/DVD");
QString rib011 = QString::fromUtf8("FTP Upload");
QString rib012 = QString::fromUtf8("Cloud Upload");
QString rib013 = QString::fromUtf8("Open with");
QString rib014 = QString::fromUtf8("Find");
QString rib015 = QString::fromUtf8("Rename");
QString rib016 = QString::fromUtf8("Delete");
QString rib017 = QString::fromUtf8("Comment");
QString rib018 = QString::fromUtf8("Home");
QString rib019 = QString::fromUtf8("Archive");
QString rib020 = QString::fromUtf8("Send");
QString rib021 = QString::fromUtf8("Viewer");
// The English word is the same as in rib024, yet the two are separate texts with keys of their
// own. A translation may use two different words, and a new English wording for one leaves the
// other as it is. The same holds for rib002 and rib063 ("New"), rib026 and rib072 ("Backup"),
// rib046 and rib074 ("Preview"), and rib062 and rib073 ("Help").
QString rib022 = QString::fromUtf8("Edit");
QString rib023 = QString::fromUtf8("Create");
QString rib024 = QString::fromUtf8("Edit");
QString rib025 = QString::fromUtf8("Run");
QString rib026 = QString::fromUtf8("Backup");
QString rib027 = QString::fromUtf8("QPE-Encrypt");
QString rib028 = QString::fromUtf8("QPE-Decrypt");
QString rib029 = QString::fromUtf8("UUEncode");
QString rib030 = QString::fromUtf8("Checksum");
QString rib031 = QString::fromUtf8("Make Exe File");
QString rib032 = QString::fromUtf8("Check Archive");
QString rib033 = QString::fromUtf8("Repair Zip Archive");
QString rib034 = QString::fromUtf8("Split Archive");
QString rib035 = QString::fromUtf8("Batch Create");
QString rib036 = QString::fromUtf8("Batch extract");
QString rib037 = QString::fromUtf8("Convert Archives");
QString rib038 = QString::fromUtf8("Tools");
QString rib039 = QString::fromUtf8("Encryption");
QString rib040 = QString::fromUtf8("Extras");
QString rib041 = QString::fromUtf8("Configuration");
QString rib042 = QString::fromUtf8("Reuse Window");
QString rib043 = QString::fromUtf8("Clear History");
QString rib044 = QString::fromUtf8("View Last Output");
QString rib045 = QString::fromUtf8("Color Coded File List");
QString rib046 = QString::fromUtf8("Preview");
QString rib047 = QString::fromUtf8("Folder Tree");
QString rib048 = QString::fromUtf8("Toolbar Style");
QString rib049 = QString::fromUtf8("Display Style");
QString rib050 = QString::fromUtf8("Change Language");
QString rib051 = QString::fromUtf8("Options");
QString rib052 = QString::fromUtf8("General");
QString rib053 = QString::fromUtf8("Additional");
QString rib054 = QString::fromUtf8("View");
QString rib055 = QString::fromUtf8("Localisation");
QString rib056 = QString::fromUtf8("Contents");
// rib057 is left out, so from here on the number of a text is no longer its place in the group:
// rib056 is the 56th, but rib058 is the 57th and rib084 the 83rd. A position worked out from the
// number would point one row too far.
QString rib058 = QString::fromUtf8("Check for Updates");
QString rib059 = QString::fromUtf8("Tip of the Day");
// The program's name is written out in the literal and not filled in at run time. It also stands
// in rib061, in some of the od filters, in several St messages and in ContextMenuCaptions(), so
// another name would have to be put into each of them, and for the table's texts into both copies.
QString rib060 = QString::fromUtf8("Quillpack Website");
QString rib061 = QString::fromUtf8("About Quillpack");
QString rib062 = QString::fromUtf8("Help");
QString rib063 = QString::fromUtf8("New");
// The three dots belong to the text; by a common convention they tell the user that the command
// asks for something more before it acts. St0045 has the same words without the dots, so the two
// texts are not interchangeable.
QString rib064 = QString::fromUtf8("Open Archive...");
QString rib065 = QString::fromUtf8("Favorite Archive Folders...");
QString rib066 = QString::fromUtf8("Close Archive");
QString rib067 = QString::fromUtf8("Print...");
QString rib068 = QString::fromUtf8("Properties...");
QString rib069 = QString::fromUtf8("Wizard");
QString rib070 = QString::fromUtf8("Exit");
QString rib071 = QString::fromUtf8("");
QString rib072 = QString::fromUtf8("Backup");
QString rib073 = QString::fromUtf8("Help");
QString rib074 = QString::fromUtf8("Preview");
QString rib075 = QString::fromUtf8("Manage Preview");
QString rib076 = QString::fromUtf8("Preview Options");
QString rib077 = QString::fromUtf8("Zoom In");
QString rib078 = QString::fromUtf8("Zoom Out");
QString rib079 = QString::fromUtf8("Normal Size");
QString rib080 = QString::fromUtf8("Word Wrap");
QString rib081 = QString::fromUtf8("View Mode");
// rib082 to rib084 are three choices of one kind: Always, Smart and Disabled. They change with the
// language, so a setting stored by its shown word would not be recognised after another language
// is loaded. A position or a fixed key does not have that problem.
QString rib082 = QString::fromUtf8("Always");
QString rib083 = QString::fromUtf8("Smart");
QString rib084 = QString::fromUtf8("Disabled");
// The number has three digits here, as in the rbh and rib groups, but two in rbs, SCut, Col, cbo,
// od and Tip, and four in St. The lookup needs the exact spelling: "rmu001" is found, while
// "rmu01" is not and makes UiText() return an empty string.
QString rmu001 = QString::fromUtf8("Select All");
QString rmu002 = QString::fromUtf8("Deselect All");
QString rmu003 = QString::fromUtf8("Invert Selection");
QString rmu004 = QString::fromUtf8("Find...");
QString rmu005 = QString::fromUtf8("Find Next");
QString rmu006 = QString::fromUtf8("Select Files...");
// Each of these three texts ends in its plus sign, so they can be put one after the other and
// before a key: "Ctrl+", "Shift+" and "F" join to "Ctrl+Shift+F". A translation that drops the
// sign runs the names together. The result is meant for reading; once translated, it need not be a
// form that QKeySequence can parse as portable text.
QString SCut01 = QString::fromUtf8("Ctrl+");
QString SCut02 = QString::fromUtf8("Shift+");
QString SCut03 = QString::fromUtf8("Alt+");
// The kind of text changes here. The 151 rows from rbh002 to SCut03 have Narrow set to true, and
// the 430 from Col01 to strProExD have it set to false. The routines in UiTexts.cpp treat both
// alike, but a text added to a group should carry the same flag as its neighbours.
QString Col01 = QString::fromUtf8("Name");
QString Col02 = QString::fromUtf8("Type");
QString Col03 = QString::fromUtf8("Modified");
QString Col04 = QString::fromUtf8("Size");
// If a new column text were inserted here and the rest moved up by one, a language file's line for
// Col05, today "Ratio", would stand over the new column, and its line for Col06 would stand over
// the ratio. A further column text takes the next free number, Col14, whatever its place on the
// screen.
QString Col05 = QString::fromUtf8("Ratio");
QString Col06 = QString::fromUtf8("Packed");
QString Col07 = QString::fromUtf8("Method");
QString Col08 = QString::fromUtf8("Attributes");
QString Col09 = QString::fromUtf8("Path");
QString Col10 = QString::fromUtf8("CRC");
QString Col11 = QString::fromUtf8("Offset");
QString Col12 = QString::fromUtf8("Encrypted");
// The same words as St0194, but without the colon. This one suits a heading over a column, while
// St0194 suits a label in front of a value.
QString Col13 = QString::fromUtf8("Volume ID");
// cbo01 to cbo05 go from the strongest level down to none: Ultra, Maximum, Normal, Fast, None. Two
// more levels follow as cbo06 and cbo07, so the numbers of the group are no scale. By number
// cbo07, "Super Fast", comes after cbo05, "None", although it names a level that still compresses.
QString cbo01 = QString::fromUtf8("Ultra (slowest, high memory req.)");
QString cbo02 = QString::fromUtf8("Maximum");
QString cbo03 = QString::fromUtf8("Normal");
QString cbo04 = QString::fromUtf8("Fast");
QString cbo05 = QString::fromUtf8("None");
// Differs from cbo02 only by the remark "(slowest)". In cbo01 that remark belongs to "Ultra", so
// cbo02 fits a list that has Ultra above it, and this text fits one in which Maximum is the top
// level.
QString cbo06 = QString::fromUtf8("Maximum (slowest)");
QString cbo07 = QString::fromUtf8("Super Fast");
QString cbo08 = QString::fromUtf8("Fuse");
QString cbo09 = QString::fromUtf8("MsZip");
QString cbo10 = QString::fromUtf8("Lzx");
QString cbo11 = QString::fromUtf8("Quantum");
// cbo12 and cbo13 run downwards in their wording, Frozen 6 before Frozen 5, while their keys run
// upwards. The figure in the text is part of a name and says nothing about a position in a list.
QString cbo12 = QString::fromUtf8("Frozen 6 (slowest)");
QString cbo13 = QString::fromUtf8("Frozen 5 (normal)");
// cbo14 to cbo16 are Tar alone and Tar with a compression on top, while cbo17 and cbo18 are
// compressions alone. The difference matters, since gzip and bzip2 compress one stream of data and
// keep no directory of files; to hold several files, these are first joined into one by tar. "Tar
// GZip" and "GZip" are therefore not two names for one choice.
QString cbo14 = QString::fromUtf8("Tar");
QString cbo15 = QString::fromUtf8("Tar GZip");
QString cbo16 = QString::fromUtf8("Tar BZip2");
QString cbo17 = QString::fromUtf8("BZip");
QString cbo18 = QString::fromUtf8("GZip");
// Holds a method's name and an extension in one text. MethodNamePPMd() returns the bare "PPMd",
// which is not in the table and does not change with the language, so a comparison of this text
// with that name fails even in English. The "(.zipx)" is also what sets cbo20 apart from cbo17,
// "BZip".
QString cbo19 = QString::fromUtf8("PPMd (.zipx)");
QString cbo20 = QString::fromUtf8("BZip (.zipx)");
QString od01 = QString::fromUtf8("");
QString od02 = QString::fromUtf8("");
// A list of file filters in pairs, parted by "|": first the description the user reads, then the
// pattern that selects the files. This list splits into 22 fields, which are 11 pairs, from Zip to
// all archives. A description cannot contain a "|" of its own, and a translation has to keep the
// number of fields, or later descriptions are taken for patterns.
QString od03 = QString::fromUtf8("Zip files (*.zip)|*.zip|7-Zip files (*.7z)|*.7z|BH files (*.bh)|*.bh|Cab files (*.cab)|*.cab|Jar files (*.jar)|*.jar (*.jar)|Lha files (*.lzh, *.lha)|*.lzh|Tar files (*.tar)|*.tar|TarBzip2 files (*.tbz)|*.tbz|TarGZip files (*.tgz)|*.tgz|Quillpack backup script (*.qpb)|*.qpb|All archive files  ( Zip is default, 7zip, Lha, Tar, TarBz2, TarGzip, Cab, Jar, Bh)(*.zip; *.7z; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.tbz; *.tgz)|*.zip; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.7z; *.bz2; *.tbz; *.tgz");
QString od04 = QString::fromUtf8("");
QString od05 = QString::fromUtf8("");
// A single pair, so two fields. QFileDialog expects another form, with the pattern in parentheses
// behind the description and ";;" between filters; there this filter would read "Zip files
// (*.zip)". The texts of this group have to be converted before they are handed to that class.
QString od06 = QString::fromUtf8("Zip files|*.zip");
// Within one pattern field, several patterns are parted by a semicolon and a blank. Splitting at
// "|" gives six fields, or three pairs, and the fourth field is "*.lha; *.lzh". Splitting that at
// ";" gives "*.lha" and " *.lzh", so the blank in front has to be trimmed before the pattern can
// match a name.
QString od07 = QString::fromUtf8("Zip files|*.zip|Lha files|*.lha; *.lzh|Cab files|*.cab");
// The extension .qpb is written here and again in the tenth pair of od03, in the description as
// well as in the pattern. The two lists do not share it, so a change has to be made in both.
QString od08 = QString::fromUtf8("Quillpack Backup Script (*.qpb)|*.qpb");
QString od09 = QString::fromUtf8("");
QString od10 = QString::fromUtf8("Exe Files (*.exe)|*.exe|All Files (*.*)|*.exe");
// Four pairs: one for each of three kinds of checksum file, and one for all files. If the kind is
// told from the position of the chosen filter, the order MD5, SHA, RIPEMd, all files has to
// survive translation. Only the descriptions are there to be translated; the patterns have to stay
// as they are.
QString od11 = QString::fromUtf8("MD5 Files (*.md5)|*.md5|SHA Files (*.sha)|*.sha|RIPEMd Files (*.rmd)|*.rmd|All Files (*.*)|*.*");
// Eleven pairs, of which the last gathers the others: its twelve patterns are the twelve that
// stand in the ten pairs before it, where Gzip and Lha have two each. An archive type added as a
// pair of its own has to go into the last pattern too, or its files disappear when the user asks
// for all archives.
QString od12 = QString::fromUtf8("Ace files (*.ace)|*.ace|Arc files (*.arc)|*.arc|Arj files (*.arj)|*.arj|Blak Hole files (*.bh)|*.bh|Cabinet files (*.cab)|*.cab|Gzip files (*.gz)|*.gz; *.z|Lha files (*.lha; *.lzh)|*.lha; *.lzh|Tar files|*.tar|Jar files (*.Jar)|*.jar|Zip files (*.zip)|*.zip|All Extractable Archives|*.ace; *.arc; *.arj; *.bh; *.cab; *.gz; *.z; *.lha; *.lzh; *.tar; *.jar; *.zip");
QString od13 = QString::fromUtf8("Zip files (*.zip)|*.zip|All Files (*.*)|*.*");
QString od14 = QString::fromUtf8("Quillpack Encrypted (*.qpe)|*.qpe ");
// The first nine pairs are those of od03 in the same order. There the tenth pair is the backup
// script and the eleventh is all archives; here the script is missing, so all archives come tenth.
// A filter position is therefore good only for the list it was taken from: 10 means two different
// things.
QString od15 = QString::fromUtf8("Zip files (*.zip)|*.zip|7-Zip files (*.7z)|*.7z|BH files (*.bh)|*.bh|Cab files (*.cab)|*.cab|Jar files (*.jar)|*.jar (*.jar)|Lha files (*.lzh, *.lha)|*.lzh|Tar files (*.tar)|*.tar|TarBzip2 files (*.tbz)|*.tbz|TarGZip files (*.tgz)|*.tgz|All archive files  ( Zip is default, 7zip, Lha, Tar, TarBz2, TarGzip, Cab, Jar, Bh)(*.zip; *.7z; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.tbz; *.tgz)|*.zip; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.7z; *.bz2; *.tbz; *.tgz");
// Thirty keys without a gap, so a name can be built from a counter if the number is padded to two
// digits: for 7 the key is "Tip07", as "Tip7" is not in the table. The table does not mark where
// the group ends; a caller can find out by asking FindText() for the next name, which gives null
// for "Tip31".
QString Tip01 = QString::fromUtf8("");
QString Tip02 = QString::fromUtf8("");
QString Tip03 = QString::fromUtf8("");
QString Tip04 = QString::fromUtf8("");
QString Tip05 = QString::fromUtf8("");
QString Tip06 = QString::fromUtf8("");
QString Tip07 = QString::fromUtf8("");
QString Tip08 = QString::fromUtf8("");
QString Tip09 = QString::fromUtf8("");
QString Tip10 = QString::fromUtf8("");
QString Tip11 = QString::fromUtf8("");
QString Tip12 = QString::fromUtf8("");
QString Tip13 = QString::fromUtf8("");
QString Tip14 = QString::fromUtf8("");
QString Tip15 = QString::fromUtf8("");
QString Tip16 = QString::fromUtf8("");
QString Tip17 = QString::fromUtf8("");
QString Tip18 = QString::fromUtf8("");
QString Tip19 = QString::fromUtf8("");
QString Tip20 = QString::fromUtf8("");
QString Tip21 = QString::fromUtf8("");
QString Tip22 = QString::fromUtf8("");
QString Tip23 = QString::fromUtf8("");
QString Tip24 = QString::fromUtf8("");
QString Tip25 = QString::fromUtf8("");
QString Tip26 = QString::fromUtf8("");
QString Tip27 = QString::fromUtf8("");
QString Tip28 = QString::fromUtf8("");
QString Tip29 = QString::fromUtf8("");
QString Tip30 = QString::fromUtf8("");
// Some labels end in a colon alone, such as this one, and others in a colon and a blank, such as
// St0047. Code that joins a label and a name has to know which sort it has: with "a.txt" and
// nothing added, this text gives "Extracting:a.txt", while St0047 gives "Deleting: a.txt".
QString St0001 = QString::fromUtf8("Extracting:");
QString St0002 = QString::fromUtf8("Testing:");
// IMalloc is the name of a Windows COM interface and no word of the sentence, so it stays as it is
// in a translation.
QString St0003 = QString::fromUtf8("Could not get interface pointer to IMalloc.");
// The text goes on to the label "Checkout folder: " and stops there, so the question comes first
// and the folder has to be appended at the very end. St0005 is a second label of the same form,
// for the program group. The "\n" are real line breaks once compiled, and two in a row leave an
// empty line between the question and the label.
QString St0004 = QString::fromUtf8("You used the checkout feature.\nDo you want to delete the checkout folder and it's program group?\n\nCheckout folder: ");
QString St0005 = QString::fromUtf8("Program group: ");
QString St0006 = QString::fromUtf8("Quillpack can not open this file. It does not appear to be a valid archive file.\nIf you downloaded this file, please try to download the file again.");
QString St0007 = QString::fromUtf8("");
QString St0008 = QString::fromUtf8("");
QString St0009 = QString::fromUtf8("");
// The %s is a placeholder in the style of printf, to be filled by the code that shows the text.
// QString::arg() does not fill it, as it looks for numbered marks such as %1. A translation may
// move the %s within the sentence but has to keep it exactly once: without it the name is lost,
// and a second one asks for an argument that is not there.
QString St0010 = QString::fromUtf8("Error while converting %s to standard archive");
// The backslashes are there for C++ only; the user sees plain quotation marks. "New" and "Open"
// are also the wordings of rib002 and rib003, and nothing ties them together: if one of those
// captions gets another word, in English or in a translation, this sentence has to be changed by
// hand.
QString St0011 = QString::fromUtf8("Select \"New\" to create or \"Open\" to open an archive");
QString St0012 = QString::fromUtf8("");
QString St0013 = QString::fromUtf8("No files selected");
// St0014 to St0017 are four forms of one status line: for one file or several, with sizes in bytes
// or in KB. Each takes a whole number and then two strings, in this order. With 3, "5000" and
// "1200", St0016 gives "Total 3 files, 5000 bytes - [1200 bytes]". As the sizes are strings, they
// can arrive with their thousands separators already in place.
QString St0014 = QString::fromUtf8("Total %d  file, %s bytes - [%s bytes]");
QString St0015 = QString::fromUtf8("Total %d file, %s KB - [%s KB]");
QString St0016 = QString::fromUtf8("Total %d files, %s bytes - [%s bytes]");
QString St0017 = QString::fromUtf8("Total %d files, %s KB - [%s KB]");
QString St0018 = QString::fromUtf8("Selected %d file, %s bytes");
QString St0019 = QString::fromUtf8("Selected %d files, %s KB");
QString St0020 = QString::fromUtf8("Selected %d files, %s bytes");
QString St0021 = QString::fromUtf8("Selected %d files, %s KB");
QString St0022 = QString::fromUtf8("Selected %d file(s)");
// "file(s)/folder(s)" spares the choice between singular and plural that St0014 to St0017 ask for,
// and it lets one count cover folders as well. The arguments are the same as there, a number and
// then two sizes as strings, so going from one form to the other changes the text and not the call
// that fills it.
QString St0023 = QString::fromUtf8("Total %d file(s)/folder(s), %s bytes - [%s bytes]");
QString St0024 = QString::fromUtf8("Total %d file(s)/folder(s), %s KB - [%s KB]");
QString St0025 = QString::fromUtf8("Total 1 file, ?? bytes - [%s bytes]");
// St0026, St0028 and St0048 have neither a variable nor a row. Use of the variable ui::St0026
// would be caught when the program is built, but UiText("St0026") builds and only returns an empty
// string when it runs. Where the name is known in advance, reading the variable is the better
// checked way.
QString St0027 = QString::fromUtf8("");
QString St0029 = QString::fromUtf8("Can not write first start to registry!");
QString St0030 = QString::fromUtf8("Compression not supported for this archive");
QString St0031 = QString::fromUtf8("");
QString St0032 = QString::fromUtf8("Aborting...");
// The comma is part of the text, as this is a piece from the middle of a line. St0242 is " bytes",
// with a blank in front and no comma, so one cannot take the place of the other without a change
// to the pieces around it.
QString St0033 = QString::fromUtf8("bytes,");
QString St0034 = QString::fromUtf8("");
QString St0035 = QString::fromUtf8("Folder");
QString St0036 = QString::fromUtf8("Error while updating List.");
// The blank in front belongs to the text. Neither fromUtf8 nor the table routines trim a default,
// so it reaches the screen unless the code that shows it removes it.
QString St0037 = QString::fromUtf8(" Loading File List...");
// "Compressing:" is in the table three times, here, as St0044 and as St0308. Each is read through
// its own variable, so a better wording has to be entered three times, and a language file that
// has only one of the keys translates only that one.
QString St0038 = QString::fromUtf8("Compressing:");
// Ends in an opening quotation mark, so the name and the closing mark have to be added by the code
// that shows it: with "Docs" and a plain mark, the line reads Moving to: "Docs". A translation
// that opens with another kind of quotation mark would no longer match the closing one.
QString St0039 = QString::fromUtf8("Moving to: \"");
QString St0040 = QString::fromUtf8("Moving:");
QString St0041 = QString::fromUtf8("Preparing to Delete...");
QString St0042 = QString::fromUtf8("Deletig from: \"");
QString St0043 = QString::fromUtf8("");
QString St0044 = QString::fromUtf8("Compressing:");
QString St0045 = QString::fromUtf8("Open Archive");
QString St0046 = QString::fromUtf8("Browse for Folder");
QString St0047 = QString::fromUtf8("Deleting: ");
// Begins in lower case and without a subject, because it is the tail of a sentence that starts
// with a file name. With "a.txt" and a blank in front, the first line reads "a.txt is ReadOnly,
// System or Hidden file...". The question follows after an empty line, so the answer is about
// writing to that file.
QString St0049 = QString::fromUtf8("is ReadOnly, System or Hidden file...\n\nWrite to this file?");
QString St0050 = QString::fromUtf8("Scanning: ");
QString St0051 = QString::fromUtf8("CheckOut");
QString St0052 = QString::fromUtf8("Install");
QString St0053 = QString::fromUtf8("");
QString St0054 = QString::fromUtf8("The disk is a part of a spanned archive set");
// The same wording as St0054 under a second key. Other such pairs are St0060 and St0304, St0096
// and St0101, St0116 and St0128, St0117 and St0129, and St0286 and St0292. The members of a pair
// are independent: rows are told apart by name and not by wording, so a translator has to supply
// each key and a correction has to be made in each text.
QString St0055 = QString::fromUtf8("The disk is a part of a spanned archive set");
QString St0056 = QString::fromUtf8("Please insert disk# : ");
QString St0057 = QString::fromUtf8("Header error... (missing or corrupt)");
QString St0058 = QString::fromUtf8("Loading Folder Tree...");
QString St0059 = QString::fromUtf8("");
QString St0060 = QString::fromUtf8("Extract not supported for this filetype.");
QString St0061 = QString::fromUtf8("Extracting to:");
QString St0062 = QString::fromUtf8("Can not open extract folder.");
QString St0063 = QString::fromUtf8("No files selected to delete.");
QString St0064 = QString::fromUtf8("Delete selected file(s)/folder(s)?");
// In a solid 7z archive, several files are compressed together as one stream, so one of them
// cannot simply be cut out: the files that share the stream would have to be unpacked and packed
// again. St0124 is the counterpart of this message for adding files.
QString St0065 = QString::fromUtf8("You can not delete files from a solid 7z archive.");
QString St0066 = QString::fromUtf8("Can not open %s - the file has been deleted or moved.");
QString St0067 = QString::fromUtf8("View Last Output");
// There is a whole line for each state, and not a label with a word filled in. The order differs
// between the two options: for the path, "yes" comes first (St0068, then St0069), and for
// overwriting, "no" comes first (St0070, then St0071). Adding a state of 0 or 1 to the first
// number would give the wrong line for one of the two options.
QString St0068 = QString::fromUtf8("Use Path: yes");
QString St0069 = QString::fromUtf8("Use Path: no");
QString St0070 = QString::fromUtf8("Overwrite files: no");
QString St0071 = QString::fromUtf8("Overwrite files: yes");
QString St0072 = QString::fromUtf8("Testing:");
// St0073 to St0075 name the three kinds of record that hold a Zip file together: the local header
// in front of each file's data, the central directory that lists the files, and the end record
// that tells where this directory is. They are kept apart because the damage differs: without the
// central directory, the local headers still describe the files one by one.
QString St0073 = QString::fromUtf8("Local header missing or corrupt...");
QString St0074 = QString::fromUtf8("Central header missing or corrupt...");
QString St0075 = QString::fromUtf8("Ending header missing or corrupt...");
// The outcome is part of the text, set off from the name by six blanks, and St0077 has the same
// six. With "a.txt" the line reads "Testing file: a.txt      OK". Success and failure are thus a
// choice between two texts with the same single argument, and not a second placeholder.
QString St0076 = QString::fromUtf8("Testing file: %s      OK");
QString St0077 = QString::fromUtf8("Testing file: %s      Failed");
QString St0078 = QString::fromUtf8("Testing archive: ");
QString St0079 = QString::fromUtf8("Result - See below for details");
QString St0080 = QString::fromUtf8("No errors found in archive:");
QString St0081 = QString::fromUtf8("Warning:");
// Begins in lower case because the number of errors goes in front, as in "2 error(s) found in
// archive:". St0080, for an archive without errors, is complete at its start. Both end in a colon,
// so in both cases the archive's name can follow in the same way.
QString St0082 = QString::fromUtf8("error(s) found in archive:");
QString St0083 = QString::fromUtf8("");
QString St0084 = QString::fromUtf8("");
QString St0085 = QString::fromUtf8("");
QString St0086 = QString::fromUtf8("Quillpack encountered problems while extracting files.\n\nWould you like to view the results of the last operation showing the error(s) encountered?");
// The question whether to overwrite exists in several makes. This one has the file's name as %s at
// the start, St0291 has it inside a full sentence, St0285 has no placeholder and expects the name
// in front, and St0315 speaks of the output file without a name. The way the name is added has to
// fit the text: St0285 used as a format string would lose it.
QString St0087 = QString::fromUtf8("%s already exists, overwrite?");
QString St0088 = QString::fromUtf8("");
QString St0089 = QString::fromUtf8("");
QString St0090 = QString::fromUtf8("Rename archive");
QString St0091 = QString::fromUtf8("Disk is full!");
// One message for two causes, a type that is not supported and a damaged archive, so the user is
// not told which of them applies. Code that knows the cause needs a text of its own to say so.
QString St0092 = QString::fromUtf8("Archivetype is not supported or archive is invalid");
QString St0093 = QString::fromUtf8("Test Interupted by user.");
QString St0094 = QString::fromUtf8("Skipping file: ");
QString St0095 = QString::fromUtf8("Testing file: ");
QString St0096 = QString::fromUtf8("Can not execute Quillpack Self-Extractor!");
QString St0097 = QString::fromUtf8("");
QString St0098 = QString::fromUtf8("");
QString St0099 = QString::fromUtf8("");
// Begins with a blank, as the file's name goes directly in front: "a.zip" gives "a.zip already
// exists...". The note in parentheses tells the user that the old file can be brought back, so
// this text fits only where the file really goes to the recycling bin and is not deleted or
// overwritten.
QString St0100 = QString::fromUtf8(" already exists...\nOverwrite?\n(The file will be moved to the recycling bin)");
QString St0101 = QString::fromUtf8("Can not execute Quillpack Self-Extractor!");
QString St0102 = QString::fromUtf8("Are you sure, you want to delete the archive: ");
// St0103 to St0105 are single words for a line such as "Copy a.txt to b" or "Move a.txt to b".
// None of them has a blank of its own, so the code that joins them supplies the blanks. It also
// fixes the order of the words: a translation can change the words but not their places.
QString St0103 = QString::fromUtf8("Copy");
QString St0104 = QString::fromUtf8("to");
QString St0105 = QString::fromUtf8("Move");
QString St0106 = QString::fromUtf8("No files to check out.");
QString St0107 = QString::fromUtf8("Can not find help file.");
QString St0108 = QString::fromUtf8("Quillpack will extract all files to a temporary folder and run the setup program.");
QString St0109 = QString::fromUtf8("Can not start the setup program.");
QString St0110 = QString::fromUtf8("");
QString St0111 = QString::fromUtf8("Aborted by User");
QString St0112 = QString::fromUtf8("Archive operation interrupted. Continue?");
QString St0113 = QString::fromUtf8("");
QString St0114 = QString::fromUtf8("No file selected for viewing.");
QString St0115 = QString::fromUtf8("Associated program");
QString St0116 = QString::fromUtf8("Can not open the file with associated program. Show with Viewer?");
QString St0117 = QString::fromUtf8("Can not execute viewer!");
QString St0118 = QString::fromUtf8("Quillpack Wizard");
QString St0119 = QString::fromUtf8("Compressing to:");
// St0120 to St0123 are four separate reasons why a rename is refused: the 64 bit form of Zip, an
// empty selection, encryption, and a name that is already taken. Only the last has a placeholder,
// so the first three are shown as they stand.
QString St0120 = QString::fromUtf8("Files can not be renamed in 64 bit Zip files.");
QString St0121 = QString::fromUtf8("No files selected to rename.");
QString St0122 = QString::fromUtf8("You can not rename encrypted files.");
QString St0123 = QString::fromUtf8("The file name %s already exists.");
QString St0124 = QString::fromUtf8("You can not add files to a solid 7z archive.");
QString St0125 = QString::fromUtf8("");
QString St0126 = QString::fromUtf8("Preview not supported for this filetype.");
// The dash stands at the end with no blank after it, so the part that follows has to bring one:
// "Preview -" and " a.txt" give "Preview - a.txt". St0184, "Converter Log -", is built in the same
// way.
QString St0127 = QString::fromUtf8("Preview -");
QString St0128 = QString::fromUtf8("Can not open the file with associated program. Show with Viewer?");
QString St0129 = QString::fromUtf8("Can not execute viewer!");
// The quotation marks around %s are in the text, so the argument is the bare name: with a.txt, the
// first line says that the file "a.txt" was modified since it was extracted. This text asks about
// updating the archive and St0131 asks about deleting the temporary file, so the same answer has a
// different effect and the two must not be mixed up.
QString St0130 = QString::fromUtf8("The file \"%s\" was modified since it was extracted.\nUpdate the archive with it?");
QString St0131 = QString::fromUtf8("The file \"%s\" was modified.\nDelete this temporary file");
QString St0132 = QString::fromUtf8("Quillpack can not open this script file. Please close Quillpack and double click the file again.");
// This text and St0134 both speak of pressing OK, so they fit a box that has a button with that
// caption. A translation should use the word that the button shows in the same language.
QString St0133 = QString::fromUtf8("Insert disk, press OK when ready...");
QString St0134 = QString::fromUtf8("Disk write protect error... correct before pressing OK.");
QString St0135 = QString::fromUtf8("");
QString St0136 = QString::fromUtf8("");
QString St0137 = QString::fromUtf8("");
QString St0138 = QString::fromUtf8("");
QString St0139 = QString::fromUtf8("");
QString St0140 = QString::fromUtf8("");
QString St0141 = QString::fromUtf8("");
QString St0142 = QString::fromUtf8("");
QString St0143 = QString::fromUtf8("");
QString St0144 = QString::fromUtf8("");
QString St0145 = QString::fromUtf8("");
QString St0146 = QString::fromUtf8("");
QString St0147 = QString::fromUtf8("");
QString St0148 = QString::fromUtf8("");
QString St0149 = QString::fromUtf8("");
// Five St numbers have been left out by now: 26, 28, 48, 150 and 151. St0152 is therefore the
// 147th text of its group and not the 152nd, and the distance between number and place grows again
// further down. A row is to be found by its name, not by counting.
QString St0152 = QString::fromUtf8("Find Files");
QString St0153 = QString::fromUtf8("No files found");
// The companion of St0153 for a repeated search: St0153 says that there was no match, this one
// that there is no further match after those already found. Code that shows them has to remember
// whether an earlier match existed.
QString St0154 = QString::fromUtf8("No more files found");
QString St0155 = QString::fromUtf8("Select Files");
QString St0156 = QString::fromUtf8("Searching...");
QString St0157 = QString::fromUtf8("Processing:");
QString St0158 = QString::fromUtf8("Open archive before adding files.");
QString St0159 = QString::fromUtf8("Creating archive from temp file...");
QString St0160 = QString::fromUtf8("Error:");
QString St0161 = QString::fromUtf8("");
QString St0162 = QString::fromUtf8("New Archive");
QString St0163 = QString::fromUtf8("Processing...");
// A remark in parentheses and lower case, made to stand behind the name of an option and not as a
// message of its own. A translation keeps the parentheses, as they are part of the text.
QString St0164 = QString::fromUtf8("(removable disks only)");
QString St0165 = QString::fromUtf8("Spanning for Zip archives only");
QString St0166 = QString::fromUtf8("You do not have permissions to write to this directory.");
QString St0167 = QString::fromUtf8("");
QString St0168 = QString::fromUtf8("For this feature Windows XP or higher is required.");
QString St0169 = QString::fromUtf8("already exsists.\n\nDo you want to edit the existing job?");
QString St0170 = QString::fromUtf8("");
QString St0172 = QString::fromUtf8("");
QString St0173 = QString::fromUtf8("New Archive:");
QString St0174 = QString::fromUtf8("Add to Archive:");
QString St0175 = QString::fromUtf8("Compression done");
QString St0176 = QString::fromUtf8("Extract failed!");
QString St0177 = QString::fromUtf8("Extract done");
QString St0178 = QString::fromUtf8("Removing:");
QString St0179 = QString::fromUtf8("Removed:");
// The first half of a question. It ends in a comma, and the second half is St0181, "overwrite?",
// or St0182, "add files?". With "a.zip" the whole reads "a.zip already exists, add files?" once a
// blank is put between the halves, as neither of them has one. Only this half has a placeholder,
// so it is filled before the halves are joined or along with them.
QString St0180 = QString::fromUtf8("%s already exists,");
QString St0181 = QString::fromUtf8("overwrite?");
QString St0182 = QString::fromUtf8("add files?");
QString St0183 = QString::fromUtf8("Verifing:");
QString St0184 = QString::fromUtf8("Converter Log -");
QString St0185 = QString::fromUtf8("Archive File: ");
// The three dots tie the word to the name in front of it, as in "a.zip...Ok". St0187 is the
// counterpart for a failure and is built alike, so the two can be exchanged without touching the
// rest of the line.
QString St0186 = QString::fromUtf8("...Ok");
QString St0187 = QString::fromUtf8("...Failed");
QString St0188 = QString::fromUtf8("Integrity check done");
QString St0189 = QString::fromUtf8("Waiting for file to convert...");
QString St0190 = QString::fromUtf8("Converter aborted");
QString St0191 = QString::fromUtf8("Converter finished");
QString St0192 = QString::fromUtf8("Aborted");
QString St0193 = QString::fromUtf8("Select existing archive...");
QString St0194 = QString::fromUtf8("Volume ID:");
QString St0195 = QString::fromUtf8("Automatic spanning is only available for removable drives.");
QString St0196 = QString::fromUtf8("Span/Splitt set was successfully created.");
QString St0197 = QString::fromUtf8("Please enter an output archive name.");
QString St0198 = QString::fromUtf8("You must add one file minimum.");
// The ampersand marks the letter behind it as the shortcut: on a Qt button this text shows as
// "Backup", and Alt+A presses it. A translation has to place the mark before a letter that no
// other control of the same window uses, since with a shared letter the key no longer leads to one
// control alone. St0224 repeats this caption under its own key.
QString St0199 = QString::fromUtf8("B&ackup");
// St0201 to St0221 are the parts of a script's summary. Those with a colon are labels, and those
// without are the values to set behind them: Yes and No, Relative and Full, Include and Exclude.
// As labels and values are separate texts, one translation of "Yes" serves more than one label and
// has to fit behind each of them.
QString St0200 = QString::fromUtf8("Quillpack Script Overview");
QString St0201 = QString::fromUtf8("Script filename:");
QString St0202 = QString::fromUtf8("Archive name:");
QString St0203 = QString::fromUtf8("Options:");
QString St0204 = QString::fromUtf8("Yes");
QString St0205 = QString::fromUtf8("No");
QString St0206 = QString::fromUtf8("Use compression:");
QString St0207 = QString::fromUtf8("Compression Type:");
QString St0208 = QString::fromUtf8("Add Timestamp:");
QString St0209 = QString::fromUtf8("Relative");
QString St0210 = QString::fromUtf8("Full");
// From here to St0220, the labels end in a colon and a blank, while those from St0201 to St0208
// and also St0221 end in the colon alone. With the value "Full" and nothing added, this label
// gives "Path Info: Full", but St0207 would give "Compression Type:Full". Code that treats all of
// them alike gets either no blank or two.
QString St0211 = QString::fromUtf8("Path Info: ");
QString St0212 = QString::fromUtf8("Message after operation: ");
QString St0213 = QString::fromUtf8("Run silent: ");
QString St0214 = QString::fromUtf8("Use Password: ");
QString St0215 = QString::fromUtf8("Ftp Upload: ");
QString St0216 = QString::fromUtf8("Ftp Profile: ");
QString St0217 = QString::fromUtf8("Filters: ");
QString St0218 = QString::fromUtf8("Include");
QString St0219 = QString::fromUtf8("Exclude");
QString St0220 = QString::fromUtf8("Filtermode: ");
QString St0221 = QString::fromUtf8("Files and Folders:");
QString St0222 = QString::fromUtf8("Backup archive seems to be invalid. Please check it.");
QString St0223 = QString::fromUtf8("Backup finished.");
QString St0224 = QString::fromUtf8("B&ackup");
// The caption of a button, with N as its shortcut letter; St0298 repeats it. Sentences such as
// St0302 and strWhatD name the button as "Next", without the ampersand and the arrow. They do not
// take the word from here, so a translation has to use the same word in each of these places.
QString St0225 = QString::fromUtf8("&Next >");
QString St0226 = QString::fromUtf8("Waiting for files to extract...");
QString St0227 = QString::fromUtf8("Encrypted file...");
QString St0228 = QString::fromUtf8("Enter Password");
QString St0229 = QString::fromUtf8("Waiting for files to compress...");
QString St0230 = QString::fromUtf8("Please enter an existing output directory.");
QString St0231 = QString::fromUtf8("You need to specify an output path.");
QString St0232 = QString::fromUtf8("Can not register inproc. server!");
QString St0233 = QString::fromUtf8("New Profile");
QString St0234 = QString::fromUtf8("Can not create folder!");
QString St0235 = QString::fromUtf8("No CD/DVD Writer found.");
QString St0236 = QString::fromUtf8("Can not create CD Burner Com Object.");
QString St0237 = QString::fromUtf8("Can not find folder.");
QString St0238 = QString::fromUtf8("Do you want to add the Folder to your Favorite Archive Folders?");
// St0239 and St0240 are two pieces of one line, each to be led by its number: with 12 and 3 they
// make "12 folder(s) scanned, 3 file(s) found". The comma that joins them is at the end of the
// first piece, and the blanks come from the code, as neither piece begins or ends with one.
QString St0239 = QString::fromUtf8("folder(s) scanned,");
QString St0240 = QString::fromUtf8("file(s) found");
QString St0241 = QString::fromUtf8("Unknown");
QString St0242 = QString::fromUtf8(" bytes");
QString St0243 = QString::fromUtf8("AES Encrypted");
QString St0244 = QString::fromUtf8("Invalid size specified");
// St0247 to St0252 keep the reasons of a failed connection apart, because the remedy differs.
// Refused means that the other side answered but does not accept connections there, timed out
// means that no answer came in time, and reset means that the other side cut off a connection. A
// translation that uses one wording for several of them takes this hint away from the user.
QString St0247 = QString::fromUtf8("Host not found!");
QString St0248 = QString::fromUtf8("Permission Denied! Action Aborted!");
QString St0249 = QString::fromUtf8("Connection Reset by Peer!");
QString St0250 = QString::fromUtf8("Software caused Connection Abort!");
QString St0251 = QString::fromUtf8("Connection Refused!");
QString St0252 = QString::fromUtf8("Connection timed out!");
// The limit of 2gb is written into the sentence and not filled in, so it has to be changed by
// hand, in both copies and in the translations, if the limit itself changes. St0257 takes the
// other way and has a placeholder for its number.
QString St0253 = QString::fromUtf8("Uploads bigger than 2gb are not supported!");
QString St0254 = QString::fromUtf8("Time remaining:");
QString St0255 = QString::fromUtf8("Upload speed:");
// The general message about a refused password. St0257 to St0261 each name a single rule and can
// tell the user which one was broken. The line break is in the middle of a sentence to keep the
// lines short, so a translation has to find a new place for it.
QString St0256 = QString::fromUtf8("You password does not meet the password policy requrirements as specified\nin the Encrypt dialog. Please modify your password.");
// The %d takes the least length as a whole number, so the limit is kept outside the text and the
// translations need not change with it: with 8, the sentence asks for at least 8. A string in this
// place would not fit the placeholder, unlike the %s in St0087.
QString St0257 = QString::fromUtf8("Password must be at least %d charcters long.");
QString St0258 = QString::fromUtf8("Password must contain at least one lowercase charcter. (a-z)");
QString St0259 = QString::fromUtf8("Password must contain at least one uppercase charcter. (A-Z)");
QString St0260 = QString::fromUtf8("Password must contain at least one number charcter. (0-9)");
// The percent sign in the list is a plain character. Used as a format string in the style of
// printf, this text would make the formatter take "%," for the start of a placeholder. It has to
// be shown as it stands, like St0258 to St0260, which take no argument either.
QString St0261 = QString::fromUtf8("Password must contain at least one symbolic charcter. (!,@,#,$,%,^,*,...)");
QString St0262 = QString::fromUtf8("Working, please wait...");
// The text for a zone that is none of the five below. St0264 to St0268 follow the order of the URL
// security zones of Windows, which counts local as 0, intranet as 1, trusted as 2, internet as 3
// and untrusted as 4. Reordering them would give wrong names to code that picks the text by that
// number.
QString St0263 = QString::fromUtf8("Unknown Zone");
QString St0264 = QString::fromUtf8("Local Zone - No Security Zone Assigned");
QString St0265 = QString::fromUtf8("Intranet Zone");
QString St0266 = QString::fromUtf8("Trusted Zone");
QString St0267 = QString::fromUtf8("Internet Zone");
QString St0268 = QString::fromUtf8("Untrusted Zone");
QString St0269 = QString::fromUtf8("Span set was successfully merged.");
// The question marks are plain characters and not placeholders, so there is nothing to fill in. As
// Windows does not allow a question mark in a file name, the text cannot be mistaken for a real
// name there.
QString St0270 = QString::fromUtf8("??? filename ???");
// St0271 and St0272 are the bare words for the state of one file, while St0275 and St0276 are for
// the sums and begin with a blank, so that a number can go directly in front: 4 and St0275 give "4
// file(s) fixed".
QString St0271 = QString::fromUtf8("fixed");
QString St0272 = QString::fromUtf8("corrupted");
QString St0273 = QString::fromUtf8("Corrupted archive: ");
QString St0274 = QString::fromUtf8("Repaired archve: ");
QString St0275 = QString::fromUtf8(" file(s) fixed");
QString St0276 = QString::fromUtf8(" file(s) corrpted");
QString St0277 = QString::fromUtf8("");
QString St0278 = QString::fromUtf8("");
QString St0279 = QString::fromUtf8("");
QString St0280 = QString::fromUtf8("");
QString St0281 = QString::fromUtf8("");
QString St0282 = QString::fromUtf8("Please enter an input and output file.");
QString St0283 = QString::fromUtf8("The Exe-archive has been converted to a standard-archive.");
// One text for two causes: the conversion went wrong, or the file was no self-extracting archive
// to begin with. The %s stands in the second half of the sentence, so the name is shown whichever
// of the two applies.
QString St0284 = QString::fromUtf8("Error while Converting or %s is no valid Exe-archive.");
QString St0285 = QString::fromUtf8("already exists, overwrite?");
QString St0286 = QString::fromUtf8("Checking for an update...");
QString St0287 = QString::fromUtf8("Can not download data from the web!");
QString St0288 = QString::fromUtf8("Bytes recived:");
QString St0289 = QString::fromUtf8("No update available!");
QString St0290 = QString::fromUtf8("Update available!");
QString St0291 = QString::fromUtf8("File %s already exists. Do you want to overwrite it?");
QString St0292 = QString::fromUtf8("Checking for an update...");
QString St0293 = QString::fromUtf8("Update have been downloaded!");
QString St0294 = QString::fromUtf8("Download aborted!");
QString St0295 = QString::fromUtf8("Select file");
QString St0296 = QString::fromUtf8("Input file and output file are the same.");
QString St0297 = QString::fromUtf8("Select Archive...");
QString St0298 = QString::fromUtf8("&Next >");
// Begins with a blank for the name in front of it, like St0100, but the question is another one:
// here a yes means that the existing archive is updated and keeps its contents, and there it means
// that the old file makes way for a new one.
QString St0299 = QString::fromUtf8(" already exists, can not create it.\n\nDo you want to update this archive.");
// "Compress" in quotation marks stands for the button of that name, whose wording is also kept as
// St0307, and strAddFilesD mentions it once more. The three are translated separately; if they
// differ, the user is told to click on something that is not on the screen.
QString St0300 = QString::fromUtf8("You must specify at least one file to be stored in your archive before clicking \"Compress\".");
QString St0301 = QString::fromUtf8("Can not create or update the Zip archive.");
QString St0302 = QString::fromUtf8("You must specify a name for your Zip archive, before clicking \"Next\".");
QString St0303 = QString::fromUtf8("You must specify the extract path, before clicking \"Next\".");
QString St0304 = QString::fromUtf8("Extract not supported for this filetype.");
QString St0305 = QString::fromUtf8("You must specify an archive, before clicking \"Next\".");
QString St0306 = QString::fromUtf8("Extract");
QString St0307 = QString::fromUtf8("Compress");
QString St0308 = QString::fromUtf8("Compressing:");
QString St0309 = QString::fromUtf8("For new Zip files only");
QString St0310 = QString::fromUtf8("");
QString St0311 = QString::fromUtf8("This archive type is not supported for adding files.");
QString St0312 = QString::fromUtf8("&Encrypt");
QString St0313 = QString::fromUtf8("Encryption Canceld.");
QString St0314 = QString::fromUtf8("Abort");
QString St0315 = QString::fromUtf8("Output file already exists, overwrite?");
QString St0316 = QString::fromUtf8("Please enter an input file.");
QString St0317 = QString::fromUtf8("Passphrase and confirmation phrase are not the same.");
// A file filter outside the od group, in the same form: one pair of description and pattern,
// parted by "|". On Windows "*.*" also covers names without a dot. A plain wildcard match asks for
// the dot, so there a file called "Makefile" would be left out, and "*" is the pattern that covers
// every name.
QString St0318 = QString::fromUtf8("All files (*.*)|*.*");
QString St0319 = QString::fromUtf8("");
QString St0320 = QString::fromUtf8("");
QString St0321 = QString::fromUtf8("");
QString St0322 = QString::fromUtf8("");
QString St0323 = QString::fromUtf8("");
QString St0324 = QString::fromUtf8("");
QString St0325 = QString::fromUtf8("");
QString St0326 = QString::fromUtf8("");
QString St0327 = QString::fromUtf8("");
QString St0328 = QString::fromUtf8("");
QString St0329 = QString::fromUtf8("");
QString St0330 = QString::fromUtf8("");
QString St0331 = QString::fromUtf8("");
QString St0332 = QString::fromUtf8("");
QString St0334 = QString::fromUtf8("Preview");
// The same word as rib003, and likewise St0334 matches rib046 and St0342 matches rib004. The rib
// texts are rows with Narrow set to true, and these have false. A translator has to fill in both,
// as no row falls back on another one with the same English wording.
QString St0338 = QString::fromUtf8("Open");
// St0339 to St0341 say in full what rib023 to rib025 say in one word each: Create, Edit and Run.
// The long forms can be understood on their own, for instance as a title, where the single words
// need the group they stand in.
QString St0339 = QString::fromUtf8("Create Backup Script");
QString St0340 = QString::fromUtf8("Edit Backup Script");
QString St0341 = QString::fromUtf8("Run Backup Script");
QString St0342 = QString::fromUtf8("Add");
QString St0343 = QString::fromUtf8("");
QString St0344 = QString::fromUtf8("Time:");
QString St0345 = QString::fromUtf8("");
QString St0346 = QString::fromUtf8("");
// The CRC is a checksum stored with the file when it was packed; a failure means that the unpacked
// data does not give the same sum. The %s takes the file's name, and the text speaks of a warning
// about this one file, not of the end of the whole operation.
QString St0347 = QString::fromUtf8("Warning: %s failed the CRC Check");
QString St0348 = QString::fromUtf8("");
QString St0349 = QString::fromUtf8("Unknown Error");
QString St0351 = QString::fromUtf8("");
// From here on the keys are words and not numbers. The 14 texts form seven pairs for the pages of
// the wizard: first a short heading, then a sentence that tells the user what to do or what is
// going on. The two belong together on the screen, so a page that changes its purpose needs both
// of them changed.
QString strWhatT = QString::fromUtf8("What do you want to do?");
QString strWhatD = QString::fromUtf8("Click on the operation you want to perform, then click \"Next\".");
QString strSelArcT = QString::fromUtf8("Select an archive file");
QString strSelArcD = QString::fromUtf8("Select an archive file, then click \"Next\".");
QString strExtractT = QString::fromUtf8("Extract all files in the archive");
QString strExtractD = QString::fromUtf8("Click \"Extract\" to extract to the selected folder.");
// Only three letters set this key and strSelArcAddD apart from strSelArcT and strSelArcD, but they
// belong to opposite tasks: here the user makes up the name of a new archive, and there an archive
// that exists is selected. Both variables are plain QStrings, so the compiler does not notice when
// one is used for the other.
QString strSelArcAddT = QString::fromUtf8("Choose an archive name");
QString strSelArcAddD = QString::fromUtf8("Choose a name for your new archive file, then click \"Next\".");
QString strAddFilesT = QString::fromUtf8("Select files to add");
QString strAddFilesD = QString::fromUtf8("Select files to add, then click \"Compress\".");
QString strProAddT = QString::fromUtf8("Creating archive");
// Names a button "Stop", and so does strProExD. The table has no text for that caption, the
// nearest being St0314, "Abort", so the word here has to be matched by hand with the caption that
// the window shows.
QString strProAddD = QString::fromUtf8("The Wizard is compressing the files you selected. Click \"Stop\" to cancel the operation.");
// This heading ends in a small t, while its partner is strProExD with a capital D. FindText()
// compares with regard to case, so a name built by adding "T" to "strProEx" is not found, and
// UiText("strProExT") returns an empty string.
QString strProExt = QString::fromUtf8("Extracting archive");
QString strProExD = QString::fromUtf8("The Wizard is extracting the selected archive. Click \"Stop\" to cancel the operation.");

}  // namespace qp::ui

namespace qp {

// The table is built at the first call and kept until the program ends. As a local static it is
// ready for any caller, even one that runs before main(), and C++ builds it only once when several
// threads ask at the same time. This covers the rows alone: the texts they point to are written
// without a lock by TranslateTexts() and InitializeTexts(), so those are to be called while no
// other thread reads the texts.
const std::vector<TUiTextEntry>& UiTextEntries() {
  // One row for each of the 581 variables above, in the same order. The rows are const, but Text
  // points to a QString that is not, and so a new language reaches code that reads the variable:
  // after TranslateUiTexts(), ui::Col01 holds the new caption. A window that was given the text
  // earlier has to be given it again. Keys must be unique: FindText() stops at the first match, so
  // a second row of the same name would never be found.
  static const std::vector<TUiTextEntry> entries = {
      {"rbh002", &ui::rbh002, "Create a new archive", true},
      {"rbh003", &ui::rbh003, "", true},
      {"rbh004", &ui::rbh004, "", true},
      {"rbh005", &ui::rbh005, "", true},
      {"rbh006", &ui::rbh006, "", true},
      {"rbh007", &ui::rbh007, "", true},
      {"rbh008", &ui::rbh008, "", true},
      {"rbh009", &ui::rbh009, "", true},
      {"rbh010", &ui::rbh010, "", true},
      {"rbh011", &ui::rbh011, "", true},
      {"rbh012", &ui::rbh012, "", true},
      {"rbh013", &ui::rbh013, "", true},
      {"rbh014", &ui::rbh014, "", true},
      {"rbh015", &ui::rbh015, "", true},
      {"rbh016", &ui::rbh016, "", true},
      {"rbh017", &ui::rbh017, "", true},
      {"rbh023", &ui::rbh023, "", true},
      {"rbh024", &ui::rbh024, "", true},
      {"rbh025", &ui::rbh025, "", true},
      {"rbh027", &ui::rbh027, "", true},
      {"rbh028", &ui::rbh028, "", true},
      {"rbh029", &ui::rbh029, "", true},
      {"rbh030", &ui::rbh030, "", true},
      {"rbh031", &ui::rbh031, "", true},
      {"rbh032", &ui::rbh032, "", true},
      {"rbh033", &ui::rbh033, "", true},
      {"rbh034", &ui::rbh034, "", true},
      {"rbh035", &ui::rbh035, "", true},
      {"rbh036", &ui::rbh036, "", true},
      {"rbh037", &ui::rbh037, "", true},
      {"rbh041", &ui::rbh041, "", true},
      {"rbh042", &ui::rbh042, "", true},
      {"rbh043", &ui::rbh043, "", true},
      {"rbh044", &ui::rbh044, "", true},
      {"rbh045", &ui::rbh045, "", true},
      {"rbh046", &ui::rbh046, "", true},
      {"rbh047", &ui::rbh047, "", true},
      {"rbh048", &ui::rbh048, "", true},
      {"rbh049", &ui::rbh049, "", true},
      {"rbh050", &ui::rbh050, "", true},
      {"rbh056", &ui::rbh056, "", true},
      {"rbh058", &ui::rbh058, "", true},
      {"rbh059", &ui::rbh059, "", true},
      {"rbh060", &ui::rbh060, "", true},
      {"rbh061", &ui::rbh061, "", true},
      {"rbh063", &ui::rbh063, "", true},
      {"rbh064", &ui::rbh064, "", true},
      {"rbh065", &ui::rbh065, "", true},
      {"rbh066", &ui::rbh066, "", true},
      {"rbh067", &ui::rbh067, "", true},
      {"rbh068", &ui::rbh068, "", true},
      {"rbh069", &ui::rbh069, "", true},
      {"rbh070", &ui::rbh070, "", true},
      {"rbs01", &ui::rbs01, "Show Quick Access Toolbar Below the Ribbon", true},
      {"rbs02", &ui::rbs02, "Show Quick Access Toolbar Above the Ribbon", true},
      {"rbs03", &ui::rbs03, "Minimize the Ribbon", true},
      {"rbs04", &ui::rbs04, "Add to Quick Access Toolbar", true},
      {"rbs05", &ui::rbs05, "Customize Quick Access Toolbar", true},
      {"rbs06", &ui::rbs06, "Remove from Quick Access Toolbar", true},
      {"rib001", &ui::rib001, "File", true},
      {"rib002", &ui::rib002, "New", true},
      {"rib003", &ui::rib003, "Open", true},
      {"rib004", &ui::rib004, "Add", true},
      {"rib005", &ui::rib005, "Extract", true},
      {"rib006", &ui::rib006, "1-Click-Extract", true},
      {"rib007", &ui::rib007, "CheckOut", true},
      {"rib008", &ui::rib008, "Extract and Install", true},
      {"rib009", &ui::rib009, "Attach to Mail", true},
      {"rib010", &ui::rib010, "Burn to CD/DVD", true},
      {"rib011", &ui::rib011, "FTP Upload", true},
      {"rib012", &ui::rib012, "Cloud Upload", true},
      {"rib013", &ui::rib013, "Open with", true},
      {"rib014", &ui::rib014, "Find", true},
      {"rib015", &ui::rib015, "Rename", true},
      {"rib016", &ui::rib016, "Delete", true},
      {"rib017", &ui::rib017, "Comment", true},
      {"rib018", &ui::rib018, "Home", true},
      {"rib019", &ui::rib019, "Archive", true},
      {"rib020", &ui::rib020, "Send", true},
      {"rib021", &ui::rib021, "Viewer", true},
      {"rib022", &ui::rib022, "Edit", true},
      {"rib023", &ui::rib023, "Create", true},
      {"rib024", &ui::rib024, "Edit", true},
      {"rib025", &ui::rib025, "Run", true},
      {"rib026", &ui::rib026, "Backup", true},
      {"rib027", &ui::rib027, "QPE-Encrypt", true},
      {"rib028", &ui::rib028, "QPE-Decrypt", true},
      {"rib029", &ui::rib029, "UUEncode", true},
      {"rib030", &ui::rib030, "Checksum", true},
      {"rib031", &ui::rib031, "Make Exe File", true},
      {"rib032", &ui::rib032, "Check Archive", true},
      {"rib033", &ui::rib033, "Repair Zip Archive", true},
      {"rib034", &ui::rib034, "Split Archive", true},
      {"rib035", &ui::rib035, "Batch Create", true},
      {"rib036", &ui::rib036, "Batch extract", true},
      {"rib037", &ui::rib037, "Convert Archives", true},
      {"rib038", &ui::rib038, "Tools", true},
      {"rib039", &ui::rib039, "Encryption", true},
      {"rib040", &ui::rib040, "Extras", true},
      {"rib041", &ui::rib041, "Configuration", true},
      {"rib042", &ui::rib042, "Reuse Window", true},
      {"rib043", &ui::rib043, "Clear History", true},
      {"rib044", &ui::rib044, "View Last Output", true},
      {"rib045", &ui::rib045, "Color Coded File List", true},
      {"rib046", &ui::rib046, "Preview", true},
      {"rib047", &ui::rib047, "Folder Tree", true},
      {"rib048", &ui::rib048, "Toolbar Style", true},
      {"rib049", &ui::rib049, "Display Style", true},
      {"rib050", &ui::rib050, "Change Language", true},
      {"rib051", &ui::rib051, "Options", true},
      {"rib052", &ui::rib052, "General", true},
      {"rib053", &ui::rib053, "Additional", true},
      {"rib054", &ui::rib054, "View", true},
      {"rib055", &ui::rib055, "Localisation", true},
      {"rib056", &ui::rib056, "Contents", true},
      {"rib058", &ui::rib058, "Check for Updates", true},
      {"rib059", &ui::rib059, "Tip of the Day", true},
      {"rib060", &ui::rib060, "Quillpack Website", true},
      {"rib061", &ui::rib061, "About Quillpack", true},
      {"rib062", &ui::rib062, "Help", true},
      {"rib063", &ui::rib063, "New", true},
      {"rib064", &ui::rib064, "Open Archive...", true},
      {"rib065", &ui::rib065, "Favorite Archive Folders...", true},
      {"rib066", &ui::rib066, "Close Archive", true},
      {"rib067", &ui::rib067, "Print...", true},
      {"rib068", &ui::rib068, "Properties...", true},
      {"rib069", &ui::rib069, "Wizard", true},
      {"rib070", &ui::rib070, "Exit", true},
      {"rib071", &ui::rib071, "", true},
      {"rib072", &ui::rib072, "Backup", true},
      {"rib073", &ui::rib073, "Help", true},
      {"rib074", &ui::rib074, "Preview", true},
      {"rib075", &ui::rib075, "Manage Preview", true},
      {"rib076", &ui::rib076, "Preview Options", true},
      {"rib077", &ui::rib077, "Zoom In", true},
      {"rib078", &ui::rib078, "Zoom Out", true},
      {"rib079", &ui::rib079, "Normal Size", true},
      {"rib080", &ui::rib080, "Word Wrap", true},
      {"rib081", &ui::rib081, "View Mode", true},
      {"rib082", &ui::rib082, "Always", true},
      {"rib083", &ui::rib083, "Smart", true},
      {"rib084", &ui::rib084, "Disabled", true},
      {"rmu001", &ui::rmu001, "Select All", true},
      {"rmu002", &ui::rmu002, "Deselect All", true},
      {"rmu003", &ui::rmu003, "Invert Selection", true},
      {"rmu004", &ui::rmu004, "Find...", true},
      {"rmu005", &ui::rmu005, "Find Next", true},
      {"rmu006", &ui::rmu006, "Select Files...", true},
      {"SCut01", &ui::SCut01, "Ctrl+", true},
      {"SCut02", &ui::SCut02, "Shift+", true},
      {"SCut03", &ui::SCut03, "Alt+", true},
      {"Col01", &ui::Col01, "Name", false},
      {"Col02", &ui::Col02, "Type", false},
      {"Col03", &ui::Col03, "Modified", false},
      {"Col04", &ui::Col04, "Size", false},
      {"Col05", &ui::Col05, "Ratio", false},
      {"Col06", &ui::Col06, "Packed", false},
      {"Col07", &ui::Col07, "Method", false},
      {"Col08", &ui::Col08, "Attributes", false},
      {"Col09", &ui::Col09, "Path", false},
      {"Col10", &ui::Col10, "CRC", false},
      {"Col11", &ui::Col11, "Offset", false},
      {"Col12", &ui::Col12, "Encrypted", false},
      {"Col13", &ui::Col13, "Volume ID", false},
      {"cbo01", &ui::cbo01, "Ultra (slowest, high memory req.)", false},
      {"cbo02", &ui::cbo02, "Maximum", false},
      {"cbo03", &ui::cbo03, "Normal", false},
      {"cbo04", &ui::cbo04, "Fast", false},
      {"cbo05", &ui::cbo05, "None", false},
      {"cbo06", &ui::cbo06, "Maximum (slowest)", false},
      {"cbo07", &ui::cbo07, "Super Fast", false},
      {"cbo08", &ui::cbo08, "Fuse", false},
      {"cbo09", &ui::cbo09, "MsZip", false},
      {"cbo10", &ui::cbo10, "Lzx", false},
      {"cbo11", &ui::cbo11, "Quantum", false},
      {"cbo12", &ui::cbo12, "Frozen 6 (slowest)", false},
      {"cbo13", &ui::cbo13, "Frozen 5 (normal)", false},
      {"cbo14", &ui::cbo14, "Tar", false},
      {"cbo15", &ui::cbo15, "Tar GZip", false},
      {"cbo16", &ui::cbo16, "Tar BZip2", false},
      {"cbo17", &ui::cbo17, "BZip", false},
      {"cbo18", &ui::cbo18, "GZip", false},
      {"cbo19", &ui::cbo19, "PPMd (.zipx)", false},
      {"cbo20", &ui::cbo20, "BZip (.zipx)", false},
      {"od01", &ui::od01, "", false},
      {"od02", &ui::od02, "", false},
      {"od03", &ui::od03, "Zip files (*.zip)|*.zip|7-Zip files (*.7z)|*.7z|BH files (*.bh)|*.bh|Cab files (*.cab)|*.cab|Jar files (*.jar)|*.jar (*.jar)|Lha files (*.lzh, *.lha)|*.lzh|Tar files (*.tar)|*.tar|TarBzip2 files (*.tbz)|*.tbz|TarGZip files (*.tgz)|*.tgz|Quillpack backup script (*.qpb)|*.qpb|All archive files  ( Zip is default, 7zip, Lha, Tar, TarBz2, TarGzip, Cab, Jar, Bh)(*.zip; *.7z; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.tbz; *.tgz)|*.zip; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.7z; *.bz2; *.tbz; *.tgz", false},
      {"od04", &ui::od04, "", false},
      {"od05", &ui::od05, "", false},
      {"od06", &ui::od06, "Zip files|*.zip", false},
      {"od07", &ui::od07, "Zip files|*.zip|Lha files|*.lha; *.lzh|Cab files|*.cab", false},
      {"od08", &ui::od08, "Quillpack Backup Script (*.qpb)|*.qpb", false},
      {"od09", &ui::od09, "", false},
      {"od10", &ui::od10, "Exe Files (*.exe)|*.exe|All Files (*.*)|*.exe", false},
      {"od11", &ui::od11, "MD5 Files (*.md5)|*.md5|SHA Files (*.sha)|*.sha|RIPEMd Files (*.rmd)|*.rmd|All Files (*.*)|*.*", false},
      {"od12", &ui::od12, "Ace files (*.ace)|*.ace|Arc files (*.arc)|*.arc|Arj files (*.arj)|*.arj|Blak Hole files (*.bh)|*.bh|Cabinet files (*.cab)|*.cab|Gzip files (*.gz)|*.gz; *.z|Lha files (*.lha; *.lzh)|*.lha; *.lzh|Tar files|*.tar|Jar files (*.Jar)|*.jar|Zip files (*.zip)|*.zip|All Extractable Archives|*.ace; *.arc; *.arj; *.bh; *.cab; *.gz; *.z; *.lha; *.lzh; *.tar; *.jar; *.zip", false},
      {"od13", &ui::od13, "Zip files (*.zip)|*.zip|All Files (*.*)|*.*", false},
      {"od14", &ui::od14, "Quillpack Encrypted (*.qpe)|*.qpe ", false},
      {"od15", &ui::od15, "Zip files (*.zip)|*.zip|7-Zip files (*.7z)|*.7z|BH files (*.bh)|*.bh|Cab files (*.cab)|*.cab|Jar files (*.jar)|*.jar (*.jar)|Lha files (*.lzh, *.lha)|*.lzh|Tar files (*.tar)|*.tar|TarBzip2 files (*.tbz)|*.tbz|TarGZip files (*.tgz)|*.tgz|All archive files  ( Zip is default, 7zip, Lha, Tar, TarBz2, TarGzip, Cab, Jar, Bh)(*.zip; *.7z; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.tbz; *.tgz)|*.zip; *.cab; *.gz; *jar; *lzh; *.lha; *.tar; *.bh; *.7z; *.bz2; *.tbz; *.tgz", false},
      {"Tip01", &ui::Tip01, "", false},
      {"Tip02", &ui::Tip02, "", false},
      {"Tip03", &ui::Tip03, "", false},
      {"Tip04", &ui::Tip04, "", false},
      {"Tip05", &ui::Tip05, "", false},
      {"Tip06", &ui::Tip06, "", false},
      {"Tip07", &ui::Tip07, "", false},
      {"Tip08", &ui::Tip08, "", false},
      {"Tip09", &ui::Tip09, "", false},
      {"Tip10", &ui::Tip10, "", false},
      {"Tip11", &ui::Tip11, "", false},
      {"Tip12", &ui::Tip12, "", false},
      {"Tip13", &ui::Tip13, "", false},
      {"Tip14", &ui::Tip14, "", false},
      {"Tip15", &ui::Tip15, "", false},
      {"Tip16", &ui::Tip16, "", false},
      {"Tip17", &ui::Tip17, "", false},
      {"Tip18", &ui::Tip18, "", false},
      {"Tip19", &ui::Tip19, "", false},
      {"Tip20", &ui::Tip20, "", false},
      {"Tip21", &ui::Tip21, "", false},
      {"Tip22", &ui::Tip22, "", false},
      {"Tip23", &ui::Tip23, "", false},
      {"Tip24", &ui::Tip24, "", false},
      {"Tip25", &ui::Tip25, "", false},
      {"Tip26", &ui::Tip26, "", false},
      {"Tip27", &ui::Tip27, "", false},
      {"Tip28", &ui::Tip28, "", false},
      {"Tip29", &ui::Tip29, "", false},
      {"Tip30", &ui::Tip30, "", false},
      {"St0001", &ui::St0001, "Extracting:", false},
      {"St0002", &ui::St0002, "Testing:", false},
      {"St0003", &ui::St0003, "Could not get interface pointer to IMalloc.", false},
      {"St0004", &ui::St0004, "You used the checkout feature.\nDo you want to delete the checkout folder and it's program group?\n\nCheckout folder: ", false},
      {"St0005", &ui::St0005, "Program group: ", false},
      {"St0006", &ui::St0006, "Quillpack can not open this file. It does not appear to be a valid archive file.\nIf you downloaded this file, please try to download the file again.", false},
      {"St0007", &ui::St0007, "", false},
      {"St0008", &ui::St0008, "", false},
      {"St0009", &ui::St0009, "", false},
      {"St0010", &ui::St0010, "Error while converting %s to standard archive", false},
      {"St0011", &ui::St0011, "Select \"New\" to create or \"Open\" to open an archive", false},
      {"St0012", &ui::St0012, "", false},
      {"St0013", &ui::St0013, "No files selected", false},
      {"St0014", &ui::St0014, "Total %d  file, %s bytes - [%s bytes]", false},
      {"St0015", &ui::St0015, "Total %d file, %s KB - [%s KB]", false},
      {"St0016", &ui::St0016, "Total %d files, %s bytes - [%s bytes]", false},
      {"St0017", &ui::St0017, "Total %d files, %s KB - [%s KB]", false},
      {"St0018", &ui::St0018, "Selected %d file, %s bytes", false},
      {"St0019", &ui::St0019, "Selected %d files, %s KB", false},
      {"St0020", &ui::St0020, "Selected %d files, %s bytes", false},
      {"St0021", &ui::St0021, "Selected %d files, %s KB", false},
      {"St0022", &ui::St0022, "Selected %d file(s)", false},
      {"St0023", &ui::St0023, "Total %d file(s)/folder(s), %s bytes - [%s bytes]", false},
      {"St0024", &ui::St0024, "Total %d file(s)/folder(s), %s KB - [%s KB]", false},
      {"St0025", &ui::St0025, "Total 1 file, ?? bytes - [%s bytes]", false},
      {"St0027", &ui::St0027, "", false},
      {"St0029", &ui::St0029, "Can not write first start to registry!", false},
      {"St0030", &ui::St0030, "Compression not supported for this archive", false},
      {"St0031", &ui::St0031, "", false},
      {"St0032", &ui::St0032, "Aborting...", false},
      {"St0033", &ui::St0033, "bytes,", false},
      {"St0034", &ui::St0034, "", false},
      {"St0035", &ui::St0035, "Folder", false},
      {"St0036", &ui::St0036, "Error while updating List.", false},
      {"St0037", &ui::St0037, " Loading File List...", false},
      {"St0038", &ui::St0038, "Compressing:", false},
      {"St0039", &ui::St0039, "Moving to: \"", false},
      {"St0040", &ui::St0040, "Moving:", false},
      {"St0041", &ui::St0041, "Preparing to Delete...", false},
      {"St0042", &ui::St0042, "Deletig from: \"", false},
      {"St0043", &ui::St0043, "", false},
      {"St0044", &ui::St0044, "Compressing:", false},
      {"St0045", &ui::St0045, "Open Archive", false},
      {"St0046", &ui::St0046, "Browse for Folder", false},
      {"St0047", &ui::St0047, "Deleting: ", false},
      {"St0049", &ui::St0049, "is ReadOnly, System or Hidden file...\n\nWrite to this file?", false},
      {"St0050", &ui::St0050, "Scanning: ", false},
      {"St0051", &ui::St0051, "CheckOut", false},
      {"St0052", &ui::St0052, "Install", false},
      {"St0053", &ui::St0053, "", false},
      {"St0054", &ui::St0054, "The disk is a part of a spanned archive set", false},
      {"St0055", &ui::St0055, "The disk is a part of a spanned archive set", false},
      {"St0056", &ui::St0056, "Please insert disk# : ", false},
      {"St0057", &ui::St0057, "Header error... (missing or corrupt)", false},
      {"St0058", &ui::St0058, "Loading Folder Tree...", false},
      {"St0059", &ui::St0059, "", false},
      {"St0060", &ui::St0060, "Extract not supported for this filetype.", false},
      {"St0061", &ui::St0061, "Extracting to:", false},
      {"St0062", &ui::St0062, "Can not open extract folder.", false},
      {"St0063", &ui::St0063, "No files selected to delete.", false},
      {"St0064", &ui::St0064, "Delete selected file(s)/folder(s)?", false},
      {"St0065", &ui::St0065, "You can not delete files from a solid 7z archive.", false},
      {"St0066", &ui::St0066, "Can not open %s - the file has been deleted or moved.", false},
      {"St0067", &ui::St0067, "View Last Output", false},
      {"St0068", &ui::St0068, "Use Path: yes", false},
      {"St0069", &ui::St0069, "Use Path: no", false},
      {"St0070", &ui::St0070, "Overwrite files: no", false},
      {"St0071", &ui::St0071, "Overwrite files: yes", false},
      {"St0072", &ui::St0072, "Testing:", false},
      {"St0073", &ui::St0073, "Local header missing or corrupt...", false},
      {"St0074", &ui::St0074, "Central header missing or corrupt...", false},
      {"St0075", &ui::St0075, "Ending header missing or corrupt...", false},
      {"St0076", &ui::St0076, "Testing file: %s      OK", false},
      {"St0077", &ui::St0077, "Testing file: %s      Failed", false},
      {"St0078", &ui::St0078, "Testing archive: ", false},
      {"St0079", &ui::St0079, "Result - See below for details", false},
      {"St0080", &ui::St0080, "No errors found in archive:", false},
      {"St0081", &ui::St0081, "Warning:", false},
      {"St0082", &ui::St0082, "error(s) found in archive:", false},
      {"St0083", &ui::St0083, "", false},
      {"St0084", &ui::St0084, "", false},
      {"St0085", &ui::St0085, "", false},
      {"St0086", &ui::St0086, "Quillpack encountered problems while extracting files.\n\nWould you like to view the results of the last operation showing the error(s) encountered?", false},
      {"St0087", &ui::St0087, "%s already exists, overwrite?", false},
      {"St0088", &ui::St0088, "", false},
      {"St0089", &ui::St0089, "", false},
      {"St0090", &ui::St0090, "Rename archive", false},
      {"St0091", &ui::St0091, "Disk is full!", false},
      {"St0092", &ui::St0092, "Archivetype is not supported or archive is invalid", false},
      {"St0093", &ui::St0093, "Test Interupted by user.", false},
      {"St0094", &ui::St0094, "Skipping file: ", false},
      {"St0095", &ui::St0095, "Testing file: ", false},
      {"St0096", &ui::St0096, "Can not execute Quillpack Self-Extractor!", false},
      {"St0097", &ui::St0097, "", false},
      {"St0098", &ui::St0098, "", false},
      {"St0099", &ui::St0099, "", false},
      {"St0100", &ui::St0100, " already exists...\nOverwrite?\n(The file will be moved to the recycling bin)", false},
      {"St0101", &ui::St0101, "Can not execute Quillpack Self-Extractor!", false},
      {"St0102", &ui::St0102, "Are you sure, you want to delete the archive: ", false},
      {"St0103", &ui::St0103, "Copy", false},
      {"St0104", &ui::St0104, "to", false},
      {"St0105", &ui::St0105, "Move", false},
      {"St0106", &ui::St0106, "No files to check out.", false},
      {"St0107", &ui::St0107, "Can not find help file.", false},
      {"St0108", &ui::St0108, "Quillpack will extract all files to a temporary folder and run the setup program.", false},
      {"St0109", &ui::St0109, "Can not start the setup program.", false},
      {"St0110", &ui::St0110, "", false},
      {"St0111", &ui::St0111, "Aborted by User", false},
      {"St0112", &ui::St0112, "Archive operation interrupted. Continue?", false},
      {"St0113", &ui::St0113, "", false},
      {"St0114", &ui::St0114, "No file selected for viewing.", false},
      {"St0115", &ui::St0115, "Associated program", false},
      {"St0116", &ui::St0116, "Can not open the file with associated program. Show with Viewer?", false},
      {"St0117", &ui::St0117, "Can not execute viewer!", false},
      {"St0118", &ui::St0118, "Quillpack Wizard", false},
      {"St0119", &ui::St0119, "Compressing to:", false},
      {"St0120", &ui::St0120, "Files can not be renamed in 64 bit Zip files.", false},
      {"St0121", &ui::St0121, "No files selected to rename.", false},
      {"St0122", &ui::St0122, "You can not rename encrypted files.", false},
      {"St0123", &ui::St0123, "The file name %s already exists.", false},
      {"St0124", &ui::St0124, "You can not add files to a solid 7z archive.", false},
      {"St0125", &ui::St0125, "", false},
      {"St0126", &ui::St0126, "Preview not supported for this filetype.", false},
      {"St0127", &ui::St0127, "Preview -", false},
      {"St0128", &ui::St0128, "Can not open the file with associated program. Show with Viewer?", false},
      {"St0129", &ui::St0129, "Can not execute viewer!", false},
      {"St0130", &ui::St0130, "The file \"%s\" was modified since it was extracted.\nUpdate the archive with it?", false},
      {"St0131", &ui::St0131, "The file \"%s\" was modified.\nDelete this temporary file", false},
      {"St0132", &ui::St0132, "Quillpack can not open this script file. Please close Quillpack and double click the file again.", false},
      {"St0133", &ui::St0133, "Insert disk, press OK when ready...", false},
      {"St0134", &ui::St0134, "Disk write protect error... correct before pressing OK.", false},
      {"St0135", &ui::St0135, "", false},
      {"St0136", &ui::St0136, "", false},
      {"St0137", &ui::St0137, "", false},
      {"St0138", &ui::St0138, "", false},
      {"St0139", &ui::St0139, "", false},
      {"St0140", &ui::St0140, "", false},
      {"St0141", &ui::St0141, "", false},
      {"St0142", &ui::St0142, "", false},
      {"St0143", &ui::St0143, "", false},
      {"St0144", &ui::St0144, "", false},
      {"St0145", &ui::St0145, "", false},
      {"St0146", &ui::St0146, "", false},
      {"St0147", &ui::St0147, "", false},
      {"St0148", &ui::St0148, "", false},
      {"St0149", &ui::St0149, "", false},
      {"St0152", &ui::St0152, "Find Files", false},
      {"St0153", &ui::St0153, "No files found", false},
      {"St0154", &ui::St0154, "No more files found", false},
      {"St0155", &ui::St0155, "Select Files", false},
      {"St0156", &ui::St0156, "Searching...", false},
      {"St0157", &ui::St0157, "Processing:", false},
      {"St0158", &ui::St0158, "Open archive before adding files.", false},
      {"St0159", &ui::St0159, "Creating archive from temp file...", false},
      {"St0160", &ui::St0160, "Error:", false},
      {"St0161", &ui::St0161, "", false},
      {"St0162", &ui::St0162, "New Archive", false},
      {"St0163", &ui::St0163, "Processing...", false},
      {"St0164", &ui::St0164, "(removable disks only)", false},
      {"St0165", &ui::St0165, "Spanning for Zip archives only", false},
      {"St0166", &ui::St0166, "You do not have permissions to write to this directory.", false},
      {"St0167", &ui::St0167, "", false},
      {"St0168", &ui::St0168, "For this feature Windows XP or higher is required.", false},
      {"St0169", &ui::St0169, "already exsists.\n\nDo you want to edit the existing job?", false},
      {"St0170", &ui::St0170, "", false},
      {"St0172", &ui::St0172, "", false},
      {"St0173", &ui::St0173, "New Archive:", false},
      {"St0174", &ui::St0174, "Add to Archive:", false},
      {"St0175", &ui::St0175, "Compression done", false},
      {"St0176", &ui::St0176, "Extract failed!", false},
      {"St0177", &ui::St0177, "Extract done", false},
      {"St0178", &ui::St0178, "Removing:", false},
      {"St0179", &ui::St0179, "Removed:", false},
      {"St0180", &ui::St0180, "%s already exists,", false},
      {"St0181", &ui::St0181, "overwrite?", false},
      {"St0182", &ui::St0182, "add files?", false},
      {"St0183", &ui::St0183, "Verifing:", false},
      {"St0184", &ui::St0184, "Converter Log -", false},
      {"St0185", &ui::St0185, "Archive File: ", false},
      {"St0186", &ui::St0186, "...Ok", false},
      {"St0187", &ui::St0187, "...Failed", false},
      {"St0188", &ui::St0188, "Integrity check done", false},
      {"St0189", &ui::St0189, "Waiting for file to convert...", false},
      {"St0190", &ui::St0190, "Converter aborted", false},
      {"St0191", &ui::St0191, "Converter finished", false},
      {"St0192", &ui::St0192, "Aborted", false},
      {"St0193", &ui::St0193, "Select existing archive...", false},
      {"St0194", &ui::St0194, "Volume ID:", false},
      {"St0195", &ui::St0195, "Automatic spanning is only available for removable drives.", false},
      {"St0196", &ui::St0196, "Span/Splitt set was successfully created.", false},
      {"St0197", &ui::St0197, "Please enter an output archive name.", false},
      {"St0198", &ui::St0198, "You must add one file minimum.", false},
      {"St0199", &ui::St0199, "B&ackup", false},
      {"St0200", &ui::St0200, "Quillpack Script Overview", false},
      {"St0201", &ui::St0201, "Script filename:", false},
      {"St0202", &ui::St0202, "Archive name:", false},
      {"St0203", &ui::St0203, "Options:", false},
      {"St0204", &ui::St0204, "Yes", false},
      {"St0205", &ui::St0205, "No", false},
      {"St0206", &ui::St0206, "Use compression:", false},
      {"St0207", &ui::St0207, "Compression Type:", false},
      {"St0208", &ui::St0208, "Add Timestamp:", false},
      {"St0209", &ui::St0209, "Relative", false},
      {"St0210", &ui::St0210, "Full", false},
      {"St0211", &ui::St0211, "Path Info: ", false},
      {"St0212", &ui::St0212, "Message after operation: ", false},
      {"St0213", &ui::St0213, "Run silent: ", false},
      {"St0214", &ui::St0214, "Use Password: ", false},
      {"St0215", &ui::St0215, "Ftp Upload: ", false},
      {"St0216", &ui::St0216, "Ftp Profile: ", false},
      {"St0217", &ui::St0217, "Filters: ", false},
      {"St0218", &ui::St0218, "Include", false},
      {"St0219", &ui::St0219, "Exclude", false},
      {"St0220", &ui::St0220, "Filtermode: ", false},
      {"St0221", &ui::St0221, "Files and Folders:", false},
      {"St0222", &ui::St0222, "Backup archive seems to be invalid. Please check it.", false},
      {"St0223", &ui::St0223, "Backup finished.", false},
      {"St0224", &ui::St0224, "B&ackup", false},
      {"St0225", &ui::St0225, "&Next >", false},
      {"St0226", &ui::St0226, "Waiting for files to extract...", false},
      {"St0227", &ui::St0227, "Encrypted file...", false},
      {"St0228", &ui::St0228, "Enter Password", false},
      {"St0229", &ui::St0229, "Waiting for files to compress...", false},
      {"St0230", &ui::St0230, "Please enter an existing output directory.", false},
      {"St0231", &ui::St0231, "You need to specify an output path.", false},
      {"St0232", &ui::St0232, "Can not register inproc. server!", false},
      {"St0233", &ui::St0233, "New Profile", false},
      {"St0234", &ui::St0234, "Can not create folder!", false},
      {"St0235", &ui::St0235, "No CD/DVD Writer found.", false},
      {"St0236", &ui::St0236, "Can not create CD Burner Com Object.", false},
      {"St0237", &ui::St0237, "Can not find folder.", false},
      {"St0238", &ui::St0238, "Do you want to add the Folder to your Favorite Archive Folders?", false},
      {"St0239", &ui::St0239, "folder(s) scanned,", false},
      {"St0240", &ui::St0240, "file(s) found", false},
      {"St0241", &ui::St0241, "Unknown", false},
      {"St0242", &ui::St0242, " bytes", false},
      {"St0243", &ui::St0243, "AES Encrypted", false},
      {"St0244", &ui::St0244, "Invalid size specified", false},
      {"St0247", &ui::St0247, "Host not found!", false},
      {"St0248", &ui::St0248, "Permission Denied! Action Aborted!", false},
      {"St0249", &ui::St0249, "Connection Reset by Peer!", false},
      {"St0250", &ui::St0250, "Software caused Connection Abort!", false},
      {"St0251", &ui::St0251, "Connection Refused!", false},
      {"St0252", &ui::St0252, "Connection timed out!", false},
      {"St0253", &ui::St0253, "Uploads bigger than 2gb are not supported!", false},
      {"St0254", &ui::St0254, "Time remaining:", false},
      {"St0255", &ui::St0255, "Upload speed:", false},
      {"St0256", &ui::St0256, "You password does not meet the password policy requrirements as specified\nin the Encrypt dialog. Please modify your password.", false},
      {"St0257", &ui::St0257, "Password must be at least %d charcters long.", false},
      {"St0258", &ui::St0258, "Password must contain at least one lowercase charcter. (a-z)", false},
      {"St0259", &ui::St0259, "Password must contain at least one uppercase charcter. (A-Z)", false},
      {"St0260", &ui::St0260, "Password must contain at least one number charcter. (0-9)", false},
      {"St0261", &ui::St0261, "Password must contain at least one symbolic charcter. (!,@,#,$,%,^,*,...)", false},
      {"St0262", &ui::St0262, "Working, please wait...", false},
      {"St0263", &ui::St0263, "Unknown Zone", false},
      {"St0264", &ui::St0264, "Local Zone - No Security Zone Assigned", false},
      {"St0265", &ui::St0265, "Intranet Zone", false},
      {"St0266", &ui::St0266, "Trusted Zone", false},
      {"St0267", &ui::St0267, "Internet Zone", false},
      {"St0268", &ui::St0268, "Untrusted Zone", false},
      {"St0269", &ui::St0269, "Span set was successfully merged.", false},
      {"St0270", &ui::St0270, "??? filename ???", false},
      {"St0271", &ui::St0271, "fixed", false},
      {"St0272", &ui::St0272, "corrupted", false},
      {"St0273", &ui::St0273, "Corrupted archive: ", false},
      {"St0274", &ui::St0274, "Repaired archve: ", false},
      {"St0275", &ui::St0275, " file(s) fixed", false},
      {"St0276", &ui::St0276, " file(s) corrpted", false},
      {"St0277", &ui::St0277, "", false},
      {"St0278", &ui::St0278, "", false},
      {"St0279", &ui::St0279, "", false},
      {"St0280", &ui::St0280, "", false},
      {"St0281", &ui::St0281, "", false},
      {"St0282", &ui::St0282, "Please enter an input and output file.", false},
      {"St0283", &ui::St0283, "The Exe-archive has been converted to a standard-archive.", false},
      {"St0284", &ui::St0284, "Error while Converting or %s is no valid Exe-archive.", false},
      {"St0285", &ui::St0285, "already exists, overwrite?", false},
      {"St0286", &ui::St0286, "Checking for an update...", false},
      {"St0287", &ui::St0287, "Can not download data from the web!", false},
      {"St0288", &ui::St0288, "Bytes recived:", false},
      {"St0289", &ui::St0289, "No update available!", false},
      {"St0290", &ui::St0290, "Update available!", false},
      {"St0291", &ui::St0291, "File %s already exists. Do you want to overwrite it?", false},
      {"St0292", &ui::St0292, "Checking for an update...", false},
      {"St0293", &ui::St0293, "Update have been downloaded!", false},
      {"St0294", &ui::St0294, "Download aborted!", false},
      {"St0295", &ui::St0295, "Select file", false},
      {"St0296", &ui::St0296, "Input file and output file are the same.", false},
      {"St0297", &ui::St0297, "Select Archive...", false},
      {"St0298", &ui::St0298, "&Next >", false},
      {"St0299", &ui::St0299, " already exists, can not create it.\n\nDo you want to update this archive.", false},
      {"St0300", &ui::St0300, "You must specify at least one file to be stored in your archive before clicking \"Compress\".", false},
      {"St0301", &ui::St0301, "Can not create or update the Zip archive.", false},
      {"St0302", &ui::St0302, "You must specify a name for your Zip archive, before clicking \"Next\".", false},
      {"St0303", &ui::St0303, "You must specify the extract path, before clicking \"Next\".", false},
      {"St0304", &ui::St0304, "Extract not supported for this filetype.", false},
      {"St0305", &ui::St0305, "You must specify an archive, before clicking \"Next\".", false},
      {"St0306", &ui::St0306, "Extract", false},
      {"St0307", &ui::St0307, "Compress", false},
      {"St0308", &ui::St0308, "Compressing:", false},
      {"St0309", &ui::St0309, "For new Zip files only", false},
      {"St0310", &ui::St0310, "", false},
      {"St0311", &ui::St0311, "This archive type is not supported for adding files.", false},
      {"St0312", &ui::St0312, "&Encrypt", false},
      {"St0313", &ui::St0313, "Encryption Canceld.", false},
      {"St0314", &ui::St0314, "Abort", false},
      {"St0315", &ui::St0315, "Output file already exists, overwrite?", false},
      {"St0316", &ui::St0316, "Please enter an input file.", false},
      {"St0317", &ui::St0317, "Passphrase and confirmation phrase are not the same.", false},
      {"St0318", &ui::St0318, "All files (*.*)|*.*", false},
      {"St0319", &ui::St0319, "", false},
      {"St0320", &ui::St0320, "", false},
      {"St0321", &ui::St0321, "", false},
      {"St0322", &ui::St0322, "", false},
      {"St0323", &ui::St0323, "", false},
      {"St0324", &ui::St0324, "", false},
      {"St0325", &ui::St0325, "", false},
      {"St0326", &ui::St0326, "", false},
      {"St0327", &ui::St0327, "", false},
      {"St0328", &ui::St0328, "", false},
      {"St0329", &ui::St0329, "", false},
      {"St0330", &ui::St0330, "", false},
      {"St0331", &ui::St0331, "", false},
      {"St0332", &ui::St0332, "", false},
      {"St0334", &ui::St0334, "Preview", false},
      {"St0338", &ui::St0338, "Open", false},
      {"St0339", &ui::St0339, "Create Backup Script", false},
      {"St0340", &ui::St0340, "Edit Backup Script", false},
      {"St0341", &ui::St0341, "Run Backup Script", false},
      {"St0342", &ui::St0342, "Add", false},
      {"St0343", &ui::St0343, "", false},
      {"St0344", &ui::St0344, "Time:", false},
      {"St0345", &ui::St0345, "", false},
      {"St0346", &ui::St0346, "", false},
      {"St0347", &ui::St0347, "Warning: %s failed the CRC Check", false},
      {"St0348", &ui::St0348, "", false},
      {"St0349", &ui::St0349, "Unknown Error", false},
      {"St0351", &ui::St0351, "", false},
      {"strWhatT", &ui::strWhatT, "What do you want to do?", false},
      {"strWhatD", &ui::strWhatD, "Click on the operation you want to perform, then click \"Next\".", false},
      {"strSelArcT", &ui::strSelArcT, "Select an archive file", false},
      {"strSelArcD", &ui::strSelArcD, "Select an archive file, then click \"Next\".", false},
      {"strExtractT", &ui::strExtractT, "Extract all files in the archive", false},
      {"strExtractD", &ui::strExtractD, "Click \"Extract\" to extract to the selected folder.", false},
      {"strSelArcAddT", &ui::strSelArcAddT, "Choose an archive name", false},
      {"strSelArcAddD", &ui::strSelArcAddD, "Choose a name for your new archive file, then click \"Next\".", false},
      {"strAddFilesT", &ui::strAddFilesT, "Select files to add", false},
      {"strAddFilesD", &ui::strAddFilesD, "Select files to add, then click \"Compress\".", false},
      {"strProAddT", &ui::strProAddT, "Creating archive", false},
      {"strProAddD", &ui::strProAddD, "The Wizard is compressing the files you selected. Click \"Stop\" to cancel the operation.", false},
      {"strProExt", &ui::strProExt, "Extracting archive", false},
      {"strProExD", &ui::strProExD, "The Wizard is extracting the selected archive. Click \"Stop\" to cancel the operation.", false},
  };
  // The caller gets a reference to the one shared table and no copy. FindText() in turn hands out
  // the address of a variable, not of a row, so a pointer that was kept shows the new wording
  // after a change of language without another search.
  return entries;
}

}  // namespace qp
