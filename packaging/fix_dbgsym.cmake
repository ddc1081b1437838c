# SPDX-License-Identifier: Apache-2.0
# Run by CPack after it made the packages (CPACK_POST_BUILD_SCRIPTS): its
# debug-symbol packages (.ddeb) list their files under the staging folder's
# absolute path in md5sums and lack the documents' link; each is rebuilt the
# way Debian's dbgsym packages are: paths relative to the root, debug files
# not executable, usr/share/doc/<package>-dbgsym a link to <package>'s folder.
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package_file MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
        continue()
    endif()
    set(package ${CMAKE_MATCH_1})
    set(tree ${package_file}.tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package_file} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/md5sums sums)
    string(REGEX REPLACE "  [^\n]*/${package}-dbgsym/" "  " sums "${sums}")
    file(WRITE ${tree}/DEBIAN/md5sums "${sums}")
    file(GLOB_RECURSE debug_files ${tree}/usr/lib/debug/*.debug)
    foreach(debug_file IN LISTS debug_files)
        file(CHMOD ${debug_file} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    file(MAKE_DIRECTORY ${tree}/usr/share/doc)
    file(CREATE_LINK ${package} ${tree}/usr/share/doc/${package}-dbgsym SYMBOLIC)
    execute_process(COMMAND dpkg-deb -Zgzip --root-owner-group --build ${tree} ${package_file}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
endforeach()
