#include "common/SourceView.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QTextBlock>

namespace qp {

namespace {

QSet<QString> Words(const char* list) {
  QSet<QString> s;
  for (const QString& w : QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts)) s.insert(w);
  return s;
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

}  // namespace

TSyntaxRules::TSyntaxRules(const QString& name, QObject* parent) : QObject(parent), language_(name) {
  const QString n = name;
  if (n == QLatin1String("cpp")) {
    Keywords = Words(
        "alignas alignof asm auto bool break case catch char char16_t char32_t class const constexpr const_cast "
        "continue decltype default delete do double dynamic_cast else enum explicit export extern false float for "
        "friend goto if inline int long mutable namespace new noexcept nullptr operator private protected public "
        "register reinterpret_cast return short signed sizeof static static_assert static_cast struct switch "
        "template this throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t "
        "while #include #define #if #ifdef #ifndef #else #elif #endif #pragma #undef");
    LineComments = {QStringLiteral("//")};
    BlockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("cs")) {
    Keywords = Words(
        "abstract as base bool break byte case catch char checked class const continue decimal default delegate do "
        "double else enum event explicit extern false finally fixed float for foreach goto if implicit in int "
        "interface internal is lock long namespace new null object operator out override params private protected "
        "public readonly ref return sbyte sealed short sizeof stackalloc static string struct switch this throw "
        "true try typeof uint ulong unchecked unsafe ushort using var virtual void volatile while");
    LineComments = {QStringLiteral("//")};
    BlockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("java")) {
    Keywords = Words(
        "abstract assert boolean break byte case catch char class const continue default do double else enum "
        "extends final finally float for goto if implements import instanceof int interface long native new null "
        "package private protected public return short static strictfp super switch synchronized this throw throws "
        "transient true false try void volatile while");
    LineComments = {QStringLiteral("//")};
    BlockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("pascal")) {
    CaseSensitive = false;
    Keywords = Words(
        "and array as asm begin case class const constructor destructor div do downto else end except exports file "
        "finalization finally for function goto if implementation in inherited initialization inline interface is "
        "label library mod nil not object of or out packed procedure program property raise record repeat "
        "resourcestring set shl shr string then threadvar to try type unit until uses var while with xor private "
        "protected public published override virtual");
    LineComments = {QStringLiteral("//")};
    BlockComments = {{QStringLiteral("{"), QStringLiteral("}")}, {QStringLiteral("(*"), QStringLiteral("*)")}};
    Quotes = QStringLiteral("'");
  } else if (n == QLatin1String("basic")) {
    CaseSensitive = false;
    Keywords = Words(
        "and as boolean byref byte byval call case class const dim do double each else elseif end enum error exit "
        "false for function get gosub goto if in integer is let long loop me mod new next not nothing object on "
        "option or private property public redim rem resume return select set single static step string sub then "
        "to true type until variant wend while with xor");
    LineComments = {QStringLiteral("'"), QStringLiteral("rem ")};
    Quotes = QStringLiteral("\"");
  } else if (n == QLatin1String("ruby")) {
    Keywords = Words(
        "alias and begin break case class def defined? do else elsif end ensure false for if in module next nil "
        "not or redo rescue retry return self super then true undef unless until when while yield require");
    LineComments = {QStringLiteral("#")};
    BlockComments = {{QStringLiteral("=begin"), QStringLiteral("=end")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("python")) {
    Keywords = Words(
        "False None True and as assert async await break class continue def del elif else except finally for from "
        "global if import in is lambda nonlocal not or pass raise return try while with yield self");
    LineComments = {QStringLiteral("#")};
    BlockComments = {{QStringLiteral("\"\"\""), QStringLiteral("\"\"\"")}, {QStringLiteral("'''"), QStringLiteral("'''")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("php")) {
    CaseSensitive = false;
    Keywords = Words(
        "abstract and array as break case catch class clone const continue declare default do echo else elseif "
        "empty enddeclare endfor endforeach endif endswitch endwhile extends final for foreach function global goto "
        "if implements include include_once instanceof interface isset list namespace new or print private "
        "protected public require require_once return static switch throw try unset use var while xor true false "
        "null <?php ?>");
    LineComments = {QStringLiteral("//"), QStringLiteral("#")};
    BlockComments = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    Quotes = QStringLiteral("\"'");
  } else if (n == QLatin1String("html")) {
    CaseSensitive = false;
    Markup = true;
    BlockComments = {{QStringLiteral("<!--"), QStringLiteral("-->")}};
    Quotes = QStringLiteral("\"'");
    StringColour = QColor(255, 0, 0);
  }
}

TSyntaxHighlighter::TSyntaxHighlighter(QTextDocument* doc, const TSyntaxRules* rules)
    : QSyntaxHighlighter(doc), rules_(rules) {}

void TSyntaxHighlighter::highlightBlock(const QString& text) {
  if (!rules_) return;
  if (rules_->Markup) return HighlightMarkup(text);
  QTextCharFormat keyword, comment, string, number;
  keyword.setForeground(rules_->KeywordColour);
  keyword.setFontWeight(QFont::Bold);
  comment.setForeground(rules_->CommentColour);
  comment.setFontItalic(true);
  string.setForeground(rules_->StringColour);
  number.setForeground(rules_->NumberColour);
  const Qt::CaseSensitivity cs = rules_->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
  setCurrentBlockState(-1);
  int i = 0;
  // A block comment carried over from the line before.
  if (previousBlockState() >= 0 && previousBlockState() < rules_->BlockComments.size()) {
    const QString& close = rules_->BlockComments[previousBlockState()].second;
    const int end = text.indexOf(close, 0, cs);
    if (end < 0) {
      setFormat(0, static_cast<int>(text.size()), comment);
      setCurrentBlockState(previousBlockState());
      return;
    }
    i = end + static_cast<int>(close.size());
    setFormat(0, i, comment);
  }
  const int n = static_cast<int>(text.size());
  while (i < n) {
    bool done = false;
    for (int b = 0; b < rules_->BlockComments.size() && !done; ++b) {
      const auto& [open, close] = rules_->BlockComments[b];
      if (text.mid(i, open.size()).compare(open, cs) != 0) continue;
      const int end = text.indexOf(close, i + static_cast<int>(open.size()), cs);
      if (end < 0) {
        setFormat(i, n - i, comment);
        setCurrentBlockState(b);
        return;
      }
      const int stop = end + static_cast<int>(close.size());
      setFormat(i, stop - i, comment);
      i = stop;
      done = true;
    }
    if (done) continue;
    for (const QString& lc : rules_->LineComments) {
      if (text.mid(i, lc.size()).compare(lc, cs) == 0 && (lc.at(0).isPunct() || lc.at(0) == QLatin1Char('#') ||
                                                          i == 0 || !IsWordChar(text.at(i - 1)))) {
        setFormat(i, n - i, comment);
        return;
      }
    }
    const QChar c = text.at(i);
    if (rules_->Quotes.contains(c)) {
      int j = i + 1;
      while (j < n && text.at(j) != c) j += (text.at(j) == QLatin1Char('\\') && rules_->Quotes.size() > 1) ? 2 : 1;
      const int stop = std::min(n, j + 1);
      setFormat(i, stop - i, string);
      i = stop;
      continue;
    }
    if (c.isDigit() && (i == 0 || !IsWordChar(text.at(i - 1)))) {
      int j = i;
      while (j < n && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('.'))) ++j;
      setFormat(i, j - i, number);
      i = j;
      continue;
    }
    if (IsWordChar(c) || c == QLatin1Char('#') || c == QLatin1Char('<') || c == QLatin1Char('?')) {
      int j = i + 1;
      while (j < n && (IsWordChar(text.at(j)) || text.at(j) == QLatin1Char('?'))) ++j;
      QString word = text.mid(i, j - i);
      if (!rules_->CaseSensitive) word = word.toLower();
      if (rules_->Keywords.contains(word)) setFormat(i, j - i, keyword);
      i = j;
      continue;
    }
    ++i;
  }
}

void TSyntaxHighlighter::HighlightMarkup(const QString& text) {
  QTextCharFormat tag, attr, string, comment, entity;
  tag.setForeground(rules_->TagColour);
  tag.setFontWeight(QFont::Bold);
  attr.setForeground(rules_->KeywordColour);
  string.setForeground(rules_->StringColour);
  comment.setForeground(rules_->CommentColour);
  comment.setFontItalic(true);
  entity.setForeground(rules_->NumberColour);
  // States: -1 text, 0 inside a comment, 1 inside a tag.
  int state = previousBlockState();
  setCurrentBlockState(-1);
  const int n = static_cast<int>(text.size());
  int i = 0;
  while (i < n) {
    if (state == 0) {
      const int end = text.indexOf(QLatin1String("-->"), i);
      if (end < 0) {
        setFormat(i, n - i, comment);
        setCurrentBlockState(0);
        return;
      }
      setFormat(i, end + 3 - i, comment);
      i = end + 3;
      state = -1;
      continue;
    }
    if (state == 1) {
      const QChar c = text.at(i);
      if (c == QLatin1Char('>')) {
        setFormat(i, 1, tag);
        ++i;
        state = -1;
      } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        int j = text.indexOf(c, i + 1);
        j = j < 0 ? n : j + 1;
        setFormat(i, j - i, string);
        i = j;
      } else if (IsWordChar(c)) {
        int j = i;
        while (j < n && (IsWordChar(text.at(j)) || text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char(':'))) ++j;
        setFormat(i, j - i, attr);
        i = j;
      } else {
        ++i;
      }
      continue;
    }
    if (text.mid(i, 4) == QLatin1String("<!--")) {
      state = 0;
      continue;
    }
    if (text.at(i) == QLatin1Char('<')) {
      int j = i + 1;
      while (j < n && (IsWordChar(text.at(j)) || text.at(j) == QLatin1Char('/') || text.at(j) == QLatin1Char('!'))) ++j;
      setFormat(i, j - i, tag);
      i = j;
      state = 1;
      continue;
    }
    if (text.at(i) == QLatin1Char('&')) {
      const int semi = text.indexOf(QLatin1Char(';'), i);
      if (semi > i && semi - i < 10) {
        setFormat(i, semi + 1 - i, entity);
        i = semi + 1;
        continue;
      }
    }
    ++i;
  }
  if (state == 1) setCurrentBlockState(1);
}

// The line numbers beside the text.
class TGutter : public QWidget {
public:
  explicit TGutter(TSourceView* editor) : QWidget(editor), editor_(editor) {}
  QSize sizeHint() const override { return {editor_->GutterWidth(), 0}; }

protected:
  void paintEvent(QPaintEvent* e) override { editor_->PaintGutter(e); }

private:
  TSourceView* editor_;
};

TSourceView::TSourceView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::Monospace);
  f.setFixedPitch(true);
  if (!QFontInfo(f).fixedPitch()) f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPointSize(9);
  setFont(f);
  setLineWrapMode(NoWrap);
  gutter_ = new TGutter(this);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { UpdateMargins(); });
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
    if (dy) gutter_->scroll(0, dy);
    else gutter_->update(0, r.y(), gutter_->width(), r.height());
  });
  UpdateMargins();
}

void TSourceView::SetHighlighter(const TSyntaxRules* rules) {
  rules_ = rules;
  delete highlighter_;
  highlighter_ = rules ? new TSyntaxHighlighter(document(), rules) : nullptr;
}

void TSourceView::SetGutterVisible(bool on) {
  gutter_visible_ = on;
  gutter_->setVisible(on);
  UpdateMargins();
}

bool TSourceView::LoadFromFile(const QString& path, qint64 limit) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  setPlainText(QString::fromUtf8(f.read(limit)));
  return true;
}

int TSourceView::GutterWidth() const {
  if (!gutter_visible_) return 0;
  int digits = 1;
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  digits = std::max(digits, 2);
  return 8 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * digits;
}

void TSourceView::UpdateMargins() {
  setViewportMargins(GutterWidth(), 0, 0, 0);
  const QRect cr = contentsRect();
  gutter_->setGeometry(cr.left(), cr.top(), GutterWidth(), cr.height());
}

void TSourceView::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  UpdateMargins();
}

void TSourceView::PaintGutter(QPaintEvent* e) {
  QPainter p(gutter_);
  p.fillRect(e->rect(), palette().window());
  p.setPen(palette().color(QPalette::Disabled, QPalette::Text));
  QTextBlock block = firstVisibleBlock();
  int number = block.blockNumber();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  while (block.isValid() && top <= e->rect().bottom()) {
    const int bottom = top + qRound(blockBoundingRect(block).height());
    if (block.isVisible() && bottom >= e->rect().top())
      p.drawText(0, top, gutter_->width() - 4, fontMetrics().height(), Qt::AlignRight, QString::number(number + 1));
    block = block.next();
    top = bottom;
    ++number;
  }
}

}  // namespace qp
