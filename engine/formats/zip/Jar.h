// Java archives: the zip writer with store and deflate only, type atJar and ".jar".
#pragma once

#include "engine/formats/zip/Zip.h"

class TJar : public TZip {
 public:
  TJar();
  // Always atJar; a name without extension then gets DefaultExt.
  void SetArcType(TArcType Value) override;
};
