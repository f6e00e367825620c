# Deployment values fixed at build time. The `dev` preset points them at the local
# fleet simulator (tools/fleetsim); the `release` preset at the deployment hosts.
set(PELORIN_SIGNIN_URL "https://signin.ostelmar.example" CACHE STRING "Sign-in page and service origin")
set(PELORIN_ACCOUNT_API_URL "https://api.ostelmar.example" CACHE STRING "Account API origin")
set(PELORIN_CITY_URL "https://city.ostelmar.example" CACHE STRING "City service origin (asset records)")
set(PELORIN_HUB_URL "https://hub.ostelmar.example" CACHE STRING "Default hub address")
set(PELORIN_HWPROFILE_URL "https://profiles.ostelmar.example" CACHE STRING "Hardware-profile service origin")
set(PELORIN_RELEASE_FEED_URL "https://releases.ostelmar.example/latest-standby.json" CACHE STRING "Release feed address")
set(PELORIN_UPDATE_PUBKEY "" CACHE STRING "Base64 of the two-line minisign public key file (152 characters)")
option(PELORIN_ALLOW_LOOPBACK_HTTP_UPDATES "Allow plain HTTP for the release feed on loopback (development only)" OFF)

if(PELORIN_ALLOW_LOOPBACK_HTTP_UPDATES)
  set(PELORIN_ALLOW_LOOPBACK_HTTP_UPDATES_VALUE true)
else()
  set(PELORIN_ALLOW_LOOPBACK_HTTP_UPDATES_VALUE false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/buildconfig.h.in ${CMAKE_BINARY_DIR}/generated/pelorin/buildconfig.h @ONLY)
add_library(pelorin_config INTERFACE)
target_include_directories(pelorin_config INTERFACE ${CMAKE_BINARY_DIR}/generated)
