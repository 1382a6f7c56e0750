// What the batch dialogs share about one item of a run: a record of what stood at the place
// a run writes to, so that a cancelled item can take back exactly what it had added.
#pragma once

#include <set>
#include <string>

namespace qp {

class TBatchSnapshot {
 public:
  // Records the path (a folder with everything below it, or a file) as it is now.
  explicit TBatchSnapshot(std::string root);
  // Removes what appeared since: new files and links, then new folders (deepest first);
  // never follows a link and never touches what was recorded.
  void RemoveNew() const;
  // Removes the place when the run made it and put nothing in it (an item that failed).
  void RemoveIfNewAndEmpty() const;

 private:
  std::string root_;
  bool existed_ = false;
  std::set<std::string> paths_;
};

}  // namespace qp
