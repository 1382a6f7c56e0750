/*
 * Presets the zip writer's methods, extension and type for jar output.
 */
#include "engine/formats/zip/Jar.h"

TJar::TJar() {
  SetAllowedMethods({cmStore, cmDeflate});
  SetCompressMethod(cmDeflate);
  FOwnDefaultExt = ".jar";
  SetDefaultExt(".JAR");
  FArcType = atJar;
}

// The requested type is ignored, so callers cannot switch formats here.
void TJar::SetArcType(TArcType) {
  FArcType = atJar;
  AddDefaultExt();
}
