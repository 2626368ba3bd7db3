# Refuses a build whose vendor key is not 64 hexadecimal digits (either case, blanks around
# allowed): the program would stop at every start. Included by BuildSettings.cmake; its tests
# run it with -P. Whether the digits are a usable Ed25519 point is the program's own check.
string(STRIP "${QIV_VENDOR_PUBLIC_KEY}" vendor_key)
string(LENGTH "${vendor_key}" vendor_key_length)
if(NOT vendor_key MATCHES "^[0-9A-Fa-f]+$" OR NOT vendor_key_length EQUAL 64)
  message(FATAL_ERROR "QIV_VENDOR_PUBLIC_KEY must contain 64 hex characters")
endif()
