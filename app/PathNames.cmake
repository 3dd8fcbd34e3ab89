# The path routines of the command-line start, added to the app layer's library.
target_sources(tempivo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PathNames.h
  ${CMAKE_CURRENT_LIST_DIR}/PathNames.cpp
)
