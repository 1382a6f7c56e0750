/*
 * Collects the conditions of a file search and hands them over as a TFindCriteria; it does no
 * searching itself. Two independent pairs of radio buttons turn the date range and the size
 * comparison on, and UpdateEnabled() keeps the dependent fields in step with them. Showing the
 * dialog renews the mask and the end date, while resetForSearch() switches both limits off. The
 * Find button checks the size before it accepts, and criteria() then reads the widgets.
 */
#include "app/dialogs/Find.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <limits>

#include "app/dialogs/DialogCommon.h"
#include "common/HistoryCombo.h"
#include "common/DialogSeam.h"
#include "common/SettingsFile.h"
#include "common/UiTextNames.h"

namespace qp {

using dialogs::Button;
using dialogs::Named;

TfrmFind::TfrmFind(QWidget* parent) : TUnicodeform(parent) {
  FormCenter1 = tools::StartForm(this, "frmFind", QStringLiteral("Find File"));
  auto* name = Named<QGroupBox>(this, "GroupBox1", QStringLiteral(" Name "));
  cboFind = Named<THistoryComboBox>(name, "cboFind");
  cboFind->setEditText(QStringLiteral("*.*"));
  (new QVBoxLayout(name))->addWidget(cboFind);
  pcFind = Named<QTabWidget>(this, "pcFind");
  auto* datePage = Named<QWidget>(pcFind, "tsDate");
  auto* sizePage = Named<QWidget>(pcFind, "tsSize");
  pcFind->addTab(datePage, QStringLiteral("Date"));
  pcFind->addTab(sizePage, QStringLiteral("Size"));
  rbDate1 = Named<QRadioButton>(datePage, "rbDate1", QStringLiteral("&All Dates"));
  rbDate2 = Named<QRadioButton>(datePage, "rbDate2", QStringLiteral("&Files created or modified"));
  lblBetween = Named<QLabel>(datePage, "lblBetween", QStringLiteral("Between"));
  lblAnd = Named<QLabel>(datePage, "lblAnd", QStringLiteral("and"));
  // Both dates start at the day of construction, but showEvent() renews only date2. A dialog made
  // on Monday and shown again on Wednesday offers Monday to Wednesday unless the user changed
  // Date1.
  Date1 = Named<QDateEdit>(datePage, "Date1", QDate::currentDate());
  date2 = Named<QDateEdit>(datePage, "date2", QDate::currentDate());
  for (QDateEdit* d : {Date1, date2}) d->setCalendarPopup(true);
  rbDate1->setChecked(true);
  auto* dates = new QGridLayout(datePage);
  dates->addWidget(rbDate1, 0, 0, 1, 4);
  dates->addWidget(rbDate2, 1, 0, 1, 4);
  dates->addWidget(lblBetween, 2, 0);
  dates->addWidget(Date1, 2, 1);
  dates->addWidget(lblAnd, 2, 2);
  dates->addWidget(date2, 2, 3);
  rbSize1 = Named<QRadioButton>(sizePage, "rbSize1", QStringLiteral("All &Sizes"));
  rbSize2 = Named<QRadioButton>(sizePage, "rbSize2", QStringLiteral("File size in the &range"));
  cboSize = Named<QComboBox>(sizePage, "cboSize");
  // The position in this list is the value passed as TFindCriteria::Relation: 0 for ">", 1 for
  // "<", 2 for "=". Reordering the items would change what a stored criterion means.
  cboSize->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("=")});
  cboSize->setCurrentIndex(-1);
  edtSize = Named<QLineEdit>(sizePage, "edtSize");
  lblSize = Named<QLabel>(sizePage, "lblSize", QStringLiteral("Bytes"));
  rbSize1->setChecked(true);
  auto* sizes = new QGridLayout(sizePage);
  sizes->addWidget(rbSize1, 0, 0, 1, 3);
  sizes->addWidget(rbSize2, 1, 0, 1, 3);
  sizes->addWidget(cboSize, 2, 0);
  sizes->addWidget(edtSize, 2, 1);
  sizes->addWidget(lblSize, 2, 2);
  btnFind = Button(this, "btnFind", QStringLiteral("&Find"));
  btnFind->setDefault(true);
  btnCancel = Button(this, "btnCancel", QStringLiteral("&Cancel"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnFind);
  buttons->addWidget(btnCancel);
  auto* v = new QVBoxLayout(this);
  v->addWidget(name);
  v->addWidget(pcFind);
  v->addLayout(buttons);
  // The toggled signal also fires for setChecked(), so resetForSearch() and setCriteria() update
  // the fields too. The pairs sit on different pages, so checking a date button does not uncheck a
  // size button.
  for (QRadioButton* r : {rbDate1, rbDate2, rbSize1, rbSize2})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
  connect(btnFind, &QPushButton::clicked, this, &TfrmFind::btnFindClick);
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  // The default buttons were checked before the signals were connected, so the first update has to
  // be called by hand.
  UpdateEnabled();
}

void TfrmFind::UpdateEnabled() {
  const bool dates = rbDate2->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(Date1), static_cast<QWidget*>(date2), static_cast<QWidget*>(lblBetween),
                     static_cast<QWidget*>(lblAnd)})
    w->setEnabled(dates);
  const bool size = rbSize2->isChecked();
  edtSize->setEnabled(size);
  lblSize->setEnabled(size);
  // The comparison can be chosen (a size search without one would never match anything);
  // it starts at "at least".
  cboSize->setEnabled(size);
  // A comparison is filled in only where none is chosen, so turning the size limit off and on
  // again keeps the user's choice.
  if (size && cboSize->currentIndex() < 0) cboSize->setCurrentIndex(0);
}

void TfrmFind::showEvent(QShowEvent* e) {
  TUnicodeform::showEvent(e);
  if (e->spontaneous()) return;
  date2->setDate(QDate::currentDate());
  if (SettingsIni) cboFind->LoadHistory(*SettingsIni, QStringLiteral("Find"));
  // The mask is set after the history is loaded, so the box starts at "*.*" and not at an old
  // entry. A mask set through setCriteria() before showing is replaced as well.
  cboFind->setEditText(QStringLiteral("*.*"));
  pcFind->setCurrentIndex(0);
  UpdateEnabled();
}

// The mask, the dates and the chosen comparison keep their values; with both limits off, the dates
// and the comparison are simply not in force.
void TfrmFind::resetForSearch() {
  rbDate1->setChecked(true);
  rbSize1->setChecked(true);
  edtSize->clear();
  pcFind->setCurrentIndex(0);
}

// All fields are filled in whatever the radio buttons say; DateRange and SizeLimit tell whether
// the dates and the size count. Relation is -1 if no comparison was ever chosen, and Size is the
// unparsed text.
TFindCriteria TfrmFind::criteria() const {
  TFindCriteria c;
  c.Mask = cboFind->currentText();
  c.DateRange = rbDate2->isChecked();
  c.From = Date1->date();
  c.To = date2->date();
  c.SizeLimit = rbSize2->isChecked();
  c.Relation = cboSize->currentIndex();
  c.Size = edtSize->text();
  return c;
}

void TfrmFind::setCriteria(const TFindCriteria& c) {
  cboFind->setEditText(c.Mask);
  (c.DateRange ? rbDate2 : rbDate1)->setChecked(true);
  // An invalid date leaves the field at its present value.
  if (c.From.isValid()) Date1->setDate(c.From);
  if (c.To.isValid()) date2->setDate(c.To);
  (c.SizeLimit ? rbSize2 : rbSize1)->setChecked(true);
  // This comes after the radio button because checking rbSize2 can itself select the first
  // comparison, which the given one must override.
  cboSize->setCurrentIndex(c.Relation);
  edtSize->setText(c.Size);
}

void TfrmFind::btnFindClick() {
  // The text is checked only when the size limit is on, so a leftover entry in the disabled field
  // does not block a search.
  if (rbSize2->isChecked()) {
    bool ok = false;
    const qlonglong n = edtSize->text().trimmed().toLongLong(&ok);
    // Empty or non-numeric text fails the conversion, and the value must fit 32 signed bits:
    // 2147483647 passes, 2147483648 is refused. The dialog then stays open.
    if (!ok || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
      ShowError(ui::St0244);
      return;
    }
  }
  // The mask enters the history only once the input has passed; a refused size or Cancel saves
  // nothing.
  if (SettingsIni) {
    cboFind->SaveHistory(*SettingsIni, QStringLiteral("Find"));
    SettingsIni->UpdateFile();
  }
  accept();
}

}  // namespace qp
