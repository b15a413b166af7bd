# The X side of the display (video window, colours, images): display/x_*.
find_package(X11 REQUIRED)
add_library(display_x STATIC ${CMAKE_CURRENT_SOURCE_DIR}/x_display.cpp)
target_include_directories(display_x PUBLIC ${CMAKE_SOURCE_DIR} ${X11_INCLUDE_DIR})
# libXext for MIT-SHM (XShmAttach, XShmPutImage), part of the X client
# libraries like libX11.
if(NOT X11_Xext_FOUND)
  message(FATAL_ERROR "libXext (libxext-dev) is needed for MIT-SHM")
endif()
target_link_libraries(display_x PUBLIC display_pure toolkit ${X11_Xext_LIB} ${X11_X11_LIB})
