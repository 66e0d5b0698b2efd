#include "window/webviewhost.h"

// The page says when its first view is drawn (the event "ostrakit-first-frame");
// another page, or ours when it takes too long, is shown 1.5 s after its DOM has
// loaded. Timers, not animation frames: a page in a window not yet shown gets
// its animation frames late or never.
std::string firstPaintScript(const std::string& handler) {
  return "(function(){if(self!==top)return;var done=false;"
         "function tell(){if(done)return;done=true;setTimeout(function(){try{"
         "var c=getComputedStyle(document.body||document.documentElement).backgroundColor;" +
         handler +
         "(c)}catch(e){}},0)}"
         "addEventListener('ostrakit-first-frame',tell);"
         "document.addEventListener('DOMContentLoaded',function(){setTimeout(tell,1500)});})();";
}
