# Fails the build when FILE is larger than MAX_SIZE bytes; prints its size.
file(SIZE "${FILE}" size)
if(size GREATER MAX_SIZE)
  message(FATAL_ERROR "${FILE} is ${size} bytes, more than the ${MAX_SIZE} allowed")
endif()
message(STATUS "${FILE}: ${size} bytes")
