# Refuses a build whose maker keys are the test keys. Their private halves are in the
# repository (libs/core/testing/keys), so a build that trusted them would accept anyone's reset
# codes and key releases. Included by BuildSettings.cmake; its tests run it with -P.
foreach(pair "QIV_VENDOR_PUBLIC_KEY;test_vendor_ed25519_public.hex" "QIV_ESCROW_PUBLIC_KEY;test_escrow_x25519_public.hex")
  list(GET pair 0 setting)
  list(GET pair 1 file)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/../libs/core/testing/keys/${file} test_key)
  string(STRIP "${test_key}" test_key)
  string(TOLOWER "${${setting}}" configured_key)
  string(STRIP "${configured_key}" configured_key)
  if(configured_key STREQUAL test_key)
    message(FATAL_ERROR "${setting} is a test key (libs/core/testing/keys/${file}); set the real key")
  endif()
endforeach()
