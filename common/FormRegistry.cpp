/*
 * Keeps one factory per class name in a single table, which registration fills and form creation
 * looks up; for a repeated name the rank decides which factory stays.
 */
#include "common/FormRegistry.h"

#include <QHash>
#include <QWidget>

namespace qp {

namespace {
struct TEntry {
  TFormFactory factory;
  int rank = -1;
};
QHash<QString, TEntry>& Registry() {
  // Built on first use, so registrations run from static initialisers in other source files find
  // it ready whatever their order.
  static QHash<QString, TEntry> registry;
  return registry;
}
}  // namespace

void RegisterForm(const QString& className, TFormFactory factory, int rank) {
  TEntry& e = Registry()[className];
  // On a tie the later call wins: ranks 1, 0, 1 leave the third factory in place.
  if (!e.factory || rank >= e.rank) {
    e.factory = std::move(factory);
    e.rank = rank;
  }
}

bool RegisterFormAtLoad(const QString& className, TFormFactory factory, int rank) {
  RegisterForm(className, std::move(factory), rank);
  return true;
}

bool HasForm(const QString& className) { return Registry().contains(className); }

int FormRank(const QString& className) {
  auto it = Registry().constFind(className);
  return it == Registry().constEnd() ? -1 : it->rank;
}

QWidget* CreateForm(const QString& className, QWidget* parent) {
  auto it = Registry().constFind(className);
  if (it == Registry().constEnd() || !it->factory) return nullptr;
  return it->factory(parent);
}

QStringList RegisteredForms() { return Registry().keys(); }

}  // namespace qp
