// Adding from the context menu: the add verbs (-at with the dialog, -a, -asz, -al, -alsz with
// the remembered options) and the self-extractor verb (-sfx). A run writes one archive
// through the engine's writer of its type, or 7z archives through the 7-Zip driver.
#pragma once

#include <QObject>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "shell/ShellCommandLine.h"

namespace qp::shell {

class TfrmAdd;
class TfrmMainAdd;
class TfrmPasswordAdd;

// Registers the handlers of -at, -a, -asz, -al, -alsz and -sfx with the main form's verb table.
void RegisterAddVerbs();

// An item of an add list as the writers take it: an existing folder with content becomes the
// folder with "/*" (all of it, recursively); an empty folder stays itself, so that it is
// stored; anything else is unchanged.
std::string AddItem(const std::string& path);

// "folder" when every item is a folder's content (ends in "/*"), "file" when none is, else
// "mix". (Names here may hold "*" and "?", so those alone say nothing.)
std::string GetSelectionKind(const QStringList& items);

// One add run: the dialog, its password dialog and the work of the Add button.
class TAddRun : public QObject {
  Q_OBJECT
public:
  TAddRun(TfrmMainAdd& main, TShellVerb verb);
  ~TAddRun() override;

  TfrmAdd* frmAdd;
  TfrmPasswordAdd* frmPasswordAdd;

  // Fills the dialog from the command line, then shows it (-at) or presses Add at once.
  void Start();
  // The Add button's work for the dialog's choices; ends the run.
  void btnAddClick();

private:
  void AddThroughEngine();
  void AddThroughSevenZip();
  // Whether the archive just written passes its test (every entry read back and checked).
  bool ArchivePassesTest(const std::string& archive, const std::string& password);
  void DeleteMovedSources(const QStringList& items);

  TfrmMainAdd& main_;
  TShellVerb verb_;
  bool quick_;  // no dialog: the remembered options
  // Moved files, deleted only after the archive passed its test: path and delete options.
  std::vector<std::pair<std::string, int>> moved_;
};

}  // namespace qp::shell
