# SPDX-License-Identifier: GPL-3.0-or-later
# Runs at install time, when the prefix is known: writes the desktop entry with the launcher's
# absolute path. VELMOR_ENTRY_IN, VELMOR_START_DIR and VELMOR_APP_ID come from the install rules.
set(start "${CMAKE_INSTALL_PREFIX}/${VELMOR_START_DIR}/velmor-start")
# Exec takes the path as one quoted argument: inside the quotes \ " ` $ need a backslash, the
# file's own string escapes then double every backslash, and % starts a field code.
string(REPLACE "\\" "\\\\\\\\" start "${start}")
string(REPLACE "\"" "\\\\\"" start "${start}")
string(REPLACE "`" "\\\\`" start "${start}")
string(REPLACE "$" "\\\\$" start "${start}")
string(REPLACE "%" "%%" start "${start}")
set(VELMOR_START "\"${start}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${VELMOR_APPLICATIONS_DIR}/${VELMOR_APP_ID}.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VELMOR_ENTRY_IN}" "${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
