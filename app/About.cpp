/*
 * Builds the about dialog in code and keeps its credits rolling while it is on screen. The
 * constructor reads the language setting once, picks the rights notice and the credits lines by
 * it, and lays out picture, labels, credits and buttons. It also creates the scroll timer but
 * leaves it idle: showEvent starts it and the dialog's finished signal stops it. The credits link
 * and the Credits button lead out of the dialog, to the support page and to a help topic.
 */
#include "app/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/HelpTopic.h"
#include "common/DialogSeam.h"
#include "common/FormHelpers.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

#ifndef QP_VERSION
// Fallback for a build that defines no version. A definition from the build must be a quoted
// string, because QStringLiteral below takes only a literal.
#define QP_VERSION "0.0.0"
#endif

namespace qp {

QString GetExeFileVersion() { return QStringLiteral(QP_VERSION); }

QString TfrmAbout::SupportPage() { return QStringLiteral("https://quillpack.example.org/support"); }

QStringList TfrmAbout::CreditLines(const QString& languageFile) {
  QStringList l;
  // The target "1" is just a marker: the click handler ignores it and opens SupportPage().
  l << QStringLiteral("<a href=\"1\">Support forum</a>") << QString() << QString();
  l << (languageFile == QLatin1String("English.lng")
            ? QStringLiteral("Quillpack is free software and may be passed on freely.")
            : QStringLiteral("Quillpack ist freie Software und darf frei weitergegeben werden."));
  l << QString() << QString() << QString() << QString();
  // Any other language file gets no heading, only the blank line and the closing sentence.
  if (languageFile == QLatin1String("English.lng")) l << QStringLiteral("<u><b>Special Thanks to: </b></u>");
  else if (languageFile == QLatin1String("German.lng")) l << QStringLiteral("<u><b>Speziellen Dank an: </b></u>");
  l << QString();
  l << QStringLiteral("everyone who reported a fault, translated a language file or tested a release.");
  return l;
}

TfrmAbout::TfrmAbout(QWidget* parent) : TUnicodeform(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Quillpack"));
  new TFormCenter(this);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setAutoFillBackground(true);
  // Without a settings file or a stored value the name becomes English.lng, the form CreditLines
  // compares against.
  const QString language =
      QString::fromStdString(SettingsIni ? SettingsIni->ReadString("Language", "Language", "English") : "English") +
      QStringLiteral(".lng");
  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  imgLogo->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
  imgLogo->setAlignment(Qt::AlignCenter);
  lblVersion = new QLabel(QStringLiteral("Version: ") + GetExeFileVersion(), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setAlignment(Qt::AlignCenter);
  lblCopy = new QLabel(language == QLatin1String("German.lng")
                           ? QStringLiteral("Alle Rechte bei den Autoren von Quillpack.")
                           : QStringLiteral("All rights reserved by the authors of Quillpack."),
                       this);
  lblCopy->setObjectName(QStringLiteral("lblCopy"));
  lblCopy->setAlignment(Qt::AlignCenter);
  ACredits = new QTextBrowser(this);
  ACredits->setObjectName(QStringLiteral("ACredits"));
  // Keeps the browser from loading the clicked target itself, which would replace the credits.
  ACredits->setOpenLinks(false);
  ACredits->setAlignment(Qt::AlignCenter);
  ACredits->setHtml(QStringLiteral("<div align=\"center\">") + CreditLines(language).join(QStringLiteral("<br>")) +
                    QStringLiteral("</div>"));
  ACredits->setMinimumHeight(140);
  connect(ACredits, &QTextBrowser::anchorClicked, this, [](const QUrl&) {
    if (!QDesktopServices::openUrl(QUrl(SupportPage()))) ShowMessageBox(ui::St0113, QMessageBox::NoIcon);
  });
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCredits = new QPushButton(QStringLiteral("Credits"), this);
  btnCredits->setObjectName(QStringLiteral("btnCredits"));
  auto* v = new QVBoxLayout(this);
  v->addWidget(imgLogo);
  v->addWidget(lblVersion);
  v->addWidget(lblCopy);
  v->addWidget(ACredits, 1);
  auto* h = new QHBoxLayout;
  h->addWidget(btnCredits);
  h->addStretch(1);
  h->addWidget(btnOk);
  v->addLayout(h);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCredits, &QPushButton::clicked, this, [] { ShowHelpTopic(QStringLiteral("Credits.htm")); });
  scroll_ = new QTimer(this);
  scroll_->setInterval(20);
  // One step every 20 ms, about 50 a second, then back to the top. When all the text fits, maximum
  // is 0 and the value stays at 0.
  connect(scroll_, &QTimer::timeout, this, [this] {
    QScrollBar* sb = ACredits->verticalScrollBar();
    sb->setValue(sb->value() >= sb->maximum() ? 0 : sb->value() + 1);
  });
  connect(this, &QDialog::finished, scroll_, &QTimer::stop);
}

void TfrmAbout::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored; only the program's own show has to start the timer.
  if (!e->spontaneous()) scroll_->start();
}

}  // namespace qp
