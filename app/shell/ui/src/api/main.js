// Entry of js/api.js: the backend client's interface on window, where the rest of the
// page (js/app.js), the guide page and diagnostics reach it by name.
import * as backend from "./backend.js";

Object.assign(window, backend);
