# Settings compiled into the program. Each is a cache variable so a shop build can set its
# own; none is read from the environment of a shipped program.
set(QIV_VENDOR_PUBLIC_KEY "d344c529051ba50e0f00669f2ee13c65ea9de8ff6c1981a21fb138f6301eda6a"
    CACHE STRING "Ed25519 public key (64 hex) that checks maker-signed texts")
set(QIV_ESCROW_PUBLIC_KEY "" CACHE STRING "X25519 key-recovery public key (64 hex); empty: none")
set(QIV_CLOUD_URL "" CACHE STRING "Hosted backend address; empty: no cloud")
set(QIV_CLOUD_ANON_KEY "" CACHE STRING "Hosted backend anonymous key")
set(QIV_OWNER_WEB_URL "https://owner.quorvex.example" CACHE STRING "Owner dashboard address")
set(QIV_TARIFF_URL "https://www.fbr.gov.pk/" CACHE STRING "Tax authority's tariff page (HTTPS) for the PCT code guide; empty: no button")
set(QIV_VENDOR_CREDIT "Quorvex by Kelvo" CACHE STRING "Vendor credit shown on receipts and About")
set(QIV_VENDOR_WHATSAPP "" CACHE STRING "Vendor WhatsApp number shown on About")
set(QIV_UPDATE_ENDPOINT "" CACHE STRING "Update manifest address; empty: updater not set up")
set(QIV_UPDATE_PUBKEY "" CACHE STRING "minisign public key of the update feed")

include(${CMAKE_CURRENT_LIST_DIR}/VendorKeyCheck.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestKeyGuard.cmake)

if(QIV_WITH_UPDATER)
  set(QIV_WITH_UPDATER_BOOL true)
else()
  set(QIV_WITH_UPDATER_BOOL false)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/qiv/build_settings.h @ONLY)
