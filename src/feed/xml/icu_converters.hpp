// ICU's converter functions, loaded from ICU's common library the first time a body declares
// an encoding other than UTF-8. Most runs read UTF-8 and never load it, which spares them the
// milliseconds that mapping and relocating ICU and its data cost at start-up. Converting is
// xml_encoding's.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

struct IcuConverters {
  decltype(&ucnv_open) open;
  decltype(&ucnv_close) close;
  decltype(&ucnv_convertEx) convert;
  decltype(&ucnv_setToUCallBack) set_to_unicode_callback;
  decltype(&ucnv_cbToUWriteUChars) write_to_unicode;
};

// The functions, loaded on the first call and kept for the process; null when the library (the
// one of the ICU version built against) or one of its functions cannot be loaded.
const IcuConverters *LoadIcuConverters();
