// The read-only source editor of the preview pane and the viewer window: a text editor with
// line numbers in a gutter and syntax colouring by a set of rules (keywords, comments,
// strings, numbers and, for markup, tags). The rules are objects of their own, so that
// several editors may use the same ones (each editor colours its own text with them).
#pragma once

#include <QColor>
#include <QObject>
#include <QPlainTextEdit>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QVector>

namespace qp {

// The colouring of one language.
class TSyntaxRules : public QObject {
  Q_OBJECT
public:
  // name: one of "cpp", "cs", "pascal", "basic", "java", "html", "ruby", "python", "php".
  explicit TSyntaxRules(const QString& name, QObject* parent = nullptr);
  QString Language() const { return language_; }

  bool CaseSensitive = true;
  QSet<QString> Keywords;  // lower case when not case-sensitive
  QStringList LineComments;
  QVector<QPair<QString, QString>> BlockComments;
  QString Quotes;     // characters that open and close a string
  bool Markup = false;  // tags, attributes and entities of a markup language
  QColor KeywordColour = QColor(0, 0, 128);
  QColor CommentColour = QColor(0, 128, 0);
  QColor StringColour = QColor(0, 0, 255);
  QColor NumberColour = QColor(128, 0, 128);
  QColor TagColour = QColor(128, 0, 0);

private:
  QString language_;
};

// Colours one document by a set of rules.
class TSyntaxHighlighter : public QSyntaxHighlighter {
public:
  TSyntaxHighlighter(QTextDocument* doc, const TSyntaxRules* rules);

protected:
  void highlightBlock(const QString& text) override;

private:
  void HighlightMarkup(const QString& text);
  const TSyntaxRules* rules_;
};

class TSourceView : public QPlainTextEdit {
  Q_OBJECT
public:
  explicit TSourceView(QWidget* parent = nullptr);

  // The rules that colour the text (null: plain text).
  const TSyntaxRules* Highlighter() const { return rules_; }
  void SetHighlighter(const TSyntaxRules* rules);
  bool GutterVisible() const { return gutter_visible_; }
  void SetGutterVisible(bool on);
  void SetWordWrap(bool on) { setLineWrapMode(on ? WidgetWidth : NoWrap); }
  bool WordWrap() const { return lineWrapMode() != NoWrap; }
  // Loads a file as UTF-8 text (at most limit bytes); false when it cannot be read.
  bool LoadFromFile(const QString& path, qint64 limit = 16 * 1024 * 1024);
  int GutterWidth() const;

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  friend class TGutter;
  void PaintGutter(QPaintEvent* e);
  void UpdateMargins();
  QWidget* gutter_;
  bool gutter_visible_ = true;
  const TSyntaxRules* rules_ = nullptr;
  TSyntaxHighlighter* highlighter_ = nullptr;
};

}  // namespace qp
