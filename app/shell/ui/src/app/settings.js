// Outside addresses, substituted into the built js/app.js when the page tree is
// embedded (the build settings of cmake/settings.cmake).

export const SHOP_URL = "@OSTRAKIT_SHOP_URL@";
export const REGISTER_URL = "@OSTRAKIT_REGISTER_URL@";
export const ENGINE_SITE = "@OSTRAKIT_ENGINE_SITE@";
export const AI_SITE = "@OSTRAKIT_AI_SITE@";
export const FORUM_URL = "@OSTRAKIT_FORUM_URL@";
export const FORUM2_URL = "@OSTRAKIT_FORUM2_URL@";
export const TOOL_SITE = "@OSTRAKIT_TOOL_SITE@";
export const DOWNLOAD_BASE = "@OSTRAKIT_DOWNLOAD_BASE@";
