# Outside addresses and other build settings. Every value is a cache variable so a
# preset (or -D on the command line) chooses it; the shell reads them from the
# generated settings header and the page gets them substituted as @NAME@ tokens.
set(OSTRAKIT_VERSION 20261210 CACHE STRING "Build version")
set(OSTRAKIT_API_BASE "http://api.ostrakit.example.com:8300" CACHE STRING "Backend base address")
set(OSTRAKIT_CONF_BASE "http://conf.ostrakit.example.com" CACHE STRING "Configuration server address")
set(OSTRAKIT_DOWNLOAD_BASE "http://dl.ostrakit.example.com:88" CACHE STRING "Download server address")
set(OSTRAKIT_TOOL_SITE "https://www.ostrakit.example.com" CACHE STRING "Tool site")
set(OSTRAKIT_SHOP_URL "https://shop.ostrakit.example.com/" CACHE STRING "Shop site root page")
set(OSTRAKIT_REGISTER_URL "https://account.ostrakit.example.com/#/dashboard/register" CACHE STRING "Registration page")
set(OSTRAKIT_ENGINE_SITE "https://engine.ostrakit.example.com" CACHE STRING "Engine family's main site")
set(OSTRAKIT_AI_SITE "https://ai.ostrakit.example.com/" CACHE STRING "AI question site")
set(OSTRAKIT_FORUM_URL "https://bbs.ostrakit.example.com" CACHE STRING "Forum")
set(OSTRAKIT_FORUM2_URL "https://bbs2.ostrakit.example.com" CACHE STRING "Second forum host")
set(OSTRAKIT_ENGINE_QQ1 "100000001" CACHE STRING "Engine chat group 1")
set(OSTRAKIT_ENGINE_QQ1_URL "https://qm.ostrakit.example.com/group/100000001" CACHE STRING "Engine chat group 1 join page")
set(OSTRAKIT_ENGINE_QQ2 "100000002" CACHE STRING "Engine chat group 2")
set(OSTRAKIT_ENGINE_QQ2_URL "https://qm.ostrakit.example.com/group/100000002" CACHE STRING "Engine chat group 2 join page")
set(OSTRAKIT_FEEDBACK_QQ "100000003" CACHE STRING "Support chat group shown on the feedback view")
# The self-update accepts a new executable only with a minisign signature by
# this key: the public key's base64 line (the second line of a minisign .pub
# file). Empty: no build is ever accepted, every update fails closed.
set(OSTRAKIT_UPDATE_PUBKEY "" CACHE STRING "minisign public key of the update signatures")
# The local service first tries a port derived from this base and the user
# account, so the page's origin (and its local storage) survives restarts.
set(OSTRAKIT_PORT_BASE 27300 CACHE STRING "First preferred port of the local service")
set(OSTRAKIT_PORT_SPAN 1000 CACHE STRING "How many preferred ports the user accounts spread over")

set(OSTRAKIT_PAGE_SETTINGS
  OSTRAKIT_VERSION OSTRAKIT_API_BASE OSTRAKIT_CONF_BASE OSTRAKIT_DOWNLOAD_BASE
  OSTRAKIT_TOOL_SITE OSTRAKIT_SHOP_URL OSTRAKIT_REGISTER_URL OSTRAKIT_ENGINE_SITE
  OSTRAKIT_AI_SITE OSTRAKIT_FORUM_URL OSTRAKIT_FORUM2_URL
  OSTRAKIT_ENGINE_QQ1 OSTRAKIT_ENGINE_QQ1_URL OSTRAKIT_ENGINE_QQ2 OSTRAKIT_ENGINE_QQ2_URL
  OSTRAKIT_FEEDBACK_QQ)
