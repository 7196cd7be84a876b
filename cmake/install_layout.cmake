# Where `cmake --install` puts things, one cache variable per location.
# Relative paths are below CMAKE_INSTALL_PREFIX (default /usr, as on the
# router). The filter's built-in catalog directory and the installed server
# configuration name these paths as configured: install with the prefix the
# tree was configured with (DESTDIR only stages it).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

set(USB_MODEMS_WWW_DIR /www CACHE PATH
    "Web root: the static files of www/")
set(USB_MODEMS_CGI_DIR lib/usb-modems CACHE PATH
    "Directory of the CGI program and the translation filter")
set(USB_MODEMS_CATALOG_DIR ${CMAKE_INSTALL_DATADIR}/usb-modems/po CACHE PATH
    "Directory of the compiled catalogs (LANG.mo), read by the filter when TULVO_PO_DIR is unset")
set(USB_MODEMS_SERVER_CONF_DIR ${CMAKE_INSTALL_FULL_SYSCONFDIR}/lighttpd CACHE PATH
    "Directory of the server configuration snippet usb-modems.conf")
set(USB_MODEMS_CONFIG_DIR /etc/config CACHE PATH
    "UCI configuration directory the server hands to the program")
set(USB_MODEMS_LANGUAGE en CACHE STRING
    "Language of the page's texts, the catalog the server names")
set(USB_MODEMS_HOSTS "" CACHE STRING
    "Host names the server answers to, a regular expression (empty: those of server/lighttpd-auth.conf)")

# The same locations as absolute paths, for what names them.
foreach(dir WWW_DIR CGI_DIR CATALOG_DIR SERVER_CONF_DIR)
  set(path ${USB_MODEMS_${dir}})
  if(NOT IS_ABSOLUTE "${path}")
    set(path ${CMAKE_INSTALL_PREFIX}/${path})
  endif()
  set(USB_MODEMS_FULL_${dir} ${path})
endforeach()
