// The help of the archive manager, by topic.
#pragma once

#include <QString>

namespace qp {

// Opens a topic of the help chosen by language (the help file beside the program); a missing
// help gives the error box St0107.
void ShowHelpTopic(const QString& topic);

}  // namespace qp
