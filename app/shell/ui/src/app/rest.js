// The page at rest: the decorative loops (the login page's scan line and glows, the
// cards' sweep, the badges' blink, the notice entry's pulse) stop once nobody has used
// the window for a while, showing their resting frame, and start again at the next
// input. Without a GPU (virtual machines, remote desktops, software rendering) every
// frame of a loop has the window composited again, which costs a core or more even for
// a loop that only moves or fades a layer; a page left alone costs nothing. The class on
// the root element is the whole switch (style.css, "the page at rest").

const REST_AFTER_MS = 8000;
let lastInputAt = 0;
let restCheck = 0;
let resting = false;

function checkRest() {
  const idle = performance.now() - lastInputAt;
  if (idle >= REST_AFTER_MS) {
    restCheck = 0;
    resting = true;
    document.documentElement.classList.add("at-rest");
  } else {
    restCheck = setTimeout(checkRest, REST_AFTER_MS - idle);
  }
}

function noteInput() {
  lastInputAt = performance.now();
  if (resting) {
    resting = false;
    document.documentElement.classList.remove("at-rest");
  }
  if (!restCheck) restCheck = setTimeout(checkRest, REST_AFTER_MS);
}

// Listens for input on the whole window from now on; the loops run until the window
// has been left alone for REST_AFTER_MS.
export function watchForRest() {
  for (const type of ["pointermove", "pointerdown", "keydown", "wheel", "focusin"])
    addEventListener(type, noteInput, { capture: true, passive: true });
  noteInput();
}
