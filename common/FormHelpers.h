// Small pieces every window uses: centring over the main window, a label that shortens
// paths, trailing-character helpers for paths, and the font adjustment hook.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>

class QFont;

namespace qp {

// The main window: parent and centre of every message box and dialog.
QWidget* MainForm();
void SetMainForm(QWidget* mainForm);

// The newer-system font adjustment: there is no such system here, so these change nothing.
bool IsVistaOrLater();
void SetVistaFont(QWidget* form);
void SetVistaFontCalibri(QFont& font);
bool SameTextA(const QString& a, const QString& b);

// Centres its owner form over a reference window (the main window), by client sizes; with
// the reference hidden or absent, in the middle of the screen.
class TFormCenter : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool Center READ Center WRITE SetCenter)
public:
  explicit TFormCenter(QWidget* owner);
  bool Center() const { return center_; }
  void SetCenter(bool v) { center_ = v; }
  QWidget* Reference() const { return reference_; }
  void SetReference(QWidget* ref) { reference_ = ref; }
  void CenterForm();

private:
  QWidget* owner_;
  QWidget* reference_ = nullptr;
  bool center_ = true;
};

// Top-left of a form centred over a reference: reference frame position plus half the
// difference of the client sizes (integer division toward zero; no screen adjustment).
QPoint CenterFormPos(QPoint refTopLeft, QSize refClient, QSize ownerClient);
// Top-left of a message box centred over the main window by outer sizes, pushed back
// onto the screen's right and bottom edges. A negative coordinate is kept for message
// boxes; for progress windows (clampNegative) it becomes 0.
QPoint CenterOverMainPos(QRect mainFrame, QSize box, QSize screen, bool clampNegative);

// Puts a top-level window's frame (title bar included) at a saved place. Before the window
// manager frames a window the place is taken as the inside's, so once the frame is known (its
// first exposure once the window has frame margins) the inside is moved to stand below the
// frame's place; otherwise each start would put the window a title bar higher than it stood.
void MoveFrameTo(QWidget* window, QPoint frameAt);

// A path shortened with "/..." until it fits `width`, as a path label shows it.
// `textWidth` measures a text in the label's font.
QString ShortenPath(const QString& path, int width, const std::function<int(const QString&)>& textWidth);

// A label that shows a path shortened so that it fits its width; Caption() keeps the
// full text.
class TPathLabel : public QLabel {
  Q_OBJECT
public:
  explicit TPathLabel(QWidget* parent = nullptr);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& path);

protected:
  void resizeEvent(QResizeEvent* e) override;

private:
  void Redisplay();
  QString caption_;
};

// Trailing characters of paths; "/" is the separator here.
QString AddBackslashW(const QString& path);  // adds a trailing "/"; empty stays empty
QString RemoveBackslashW(const QString& path);
QString RemoveTrailingAsteriskW(const QString& path);
QString RemoveTrailingPercentW(const QString& path);

}  // namespace qp
