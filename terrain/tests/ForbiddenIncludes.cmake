# Fails when one of FILES (a ;-list of paths) includes a header matching one
# of FORBIDDEN (a ;-list of regular expressions on the included name), and
# names the file, the line and the header. Run as a test with cmake -P.
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    foreach(pattern IN LISTS FORBIDDEN)
      if(header MATCHES "${pattern}")
        message(SEND_ERROR "${file}: includes ${header}, which it must not")
      endif()
    endforeach()
  endforeach()
endforeach()
