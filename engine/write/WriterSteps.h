// Steps that several format writers share.
#pragma once

#include <string>
#include <vector>

#include "engine/write/CompBase.h"

// Whether a writer's delete switch selects a stored name: a mask matches the whole name, or a
// wildcard mask without a folder its last part; a plain name selects only the entry of that
// name (ASCII case aside).
bool StoredNameMatches(const std::string& Name, const std::vector<std::string>& Masks);
// Whether a delete run drops the entry: the writer's FileSpec masks or its DeleteAlso name it.
bool DeleteSelects(const TCompressClass& W, const std::string& Name);

// After an update: OnRead for each entry the run added (its offset and its number among the
// entries of the new archive); nothing after a delete or without a handler.
void ReportAddedEntries(TCompressClass& W, TCompressHeaderList& HeaderList);
