# The pelmic client: its folders go into one static library (so tests can
# link the client's procedures), and the executable adds the main module
# shell/pelmic.cpp. The client sees its own folders, the window layer's pm.h,
# the library's qorvelm.h, the settings and the record format; never Qt.
set(PELMIC_CLIENT_DIRS shell custrecord remote autoupdate infodlg resources)
set(PELMIC_CLIENT_SOURCES
  shell/globals.cpp shell/hook.cpp shell/mainwnd.cpp shell/signals.cpp shell/startup.cpp
  shell/trace.cpp
  custrecord/commands.cpp custrecord/custrecord_dlg.cpp custrecord/replies.cpp
  remote/requests.cpp remote/server.cpp
  autoupdate/autocycle.cpp autoupdate/autorand.cpp autoupdate/autoupdate.cpp
  infodlg/infodlg.cpp
  resources/accel60.cpp resources/dlg200.cpp resources/dlg300.cpp resources/dlg3000.cpp
  resources/dlg500.cpp resources/dlg600.cpp resources/icons.cpp resources/menu700.cpp
  resources/resources.cpp resources/strings.cpp)
list(TRANSFORM PELMIC_CLIENT_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/)

add_library(pelmicclient STATIC ${PELMIC_CLIENT_SOURCES})
target_link_libraries(pelmicclient PUBLIC pm qorvelm conf confcredentials commarea)
target_compile_definitions(pelmicclient PRIVATE PELMIC_VERSION="${PROJECT_VERSION}")
pelmic_layer(pelmicclient OWN ${PELMIC_CLIENT_DIRS} PUBLISHES ${PELMIC_CLIENT_DIRS})

add_executable(pelmic ${CMAKE_SOURCE_DIR}/shell/pelmic.cpp)
target_link_libraries(pelmic PRIVATE pelmicclient)
pelmic_layer(pelmic OWN ${PELMIC_CLIENT_DIRS})
