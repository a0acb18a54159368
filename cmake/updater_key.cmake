# Which public key a build's updater trusts.
#
# The dev service signs its release feed with a key whose private half is in this repository, so a
# build trusts that key only when every endpoint it talks to is on this machine (the dev environment).
# A build with other endpoints trusts only a key given to it: without one it has no key at all, and
# its updater refuses every install. Giving it the dev service's key is a configuration error.

set(TRELLION_DEV_UPDATER_PUBKEY "Fc1sAzRO+NF8PVBiL2tWj/eEHuBXcFbxtU1jTHw2atk=")

# True when `url` is an address on a loopback host (127.0.0.0/8, localhost, [::1]).
function(trellion_is_loopback_url url out)
    set(loopback FALSE)
    if(url MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://([^/?#@:]+|\\[[^]/?#@]*\\])(:[0-9]+)?([/?#].*)?$")
        string(TOLOWER "${CMAKE_MATCH_1}" host)
        if(host STREQUAL "localhost" OR host STREQUAL "[::1]"
           OR host MATCHES "^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
            set(loopback TRUE)
        endif()
    endif()
    set(${out} ${loopback} PARENT_SCOPE)
endfunction()

# trellion_updater_pubkey(<key_out> <problem_out> KEY <given> ENDPOINTS <url>...)
# <key_out>: the key to compile in (empty: none). <problem_out>: empty, or why the configuration is
# refused. An empty KEY means "none given". Empty endpoints (a build without a release feed) count as
# on this machine.
function(trellion_updater_pubkey key_out problem_out)
    cmake_parse_arguments(PARSE_ARGV 2 ARG "" "KEY" "ENDPOINTS")
    set(local TRUE)
    set(elsewhere "")
    foreach(url IN LISTS ARG_ENDPOINTS)
        if(url STREQUAL "")
            continue()
        endif()
        trellion_is_loopback_url("${url}" loopback)
        if(NOT loopback)
            set(local FALSE)
            list(APPEND elsewhere "${url}")
        endif()
    endforeach()

    set(key "${ARG_KEY}")
    set(problem "")
    if(local AND key STREQUAL "")
        set(key "${TRELLION_DEV_UPDATER_PUBKEY}")
    elseif(NOT local AND key STREQUAL "${TRELLION_DEV_UPDATER_PUBKEY}")
        list(JOIN elsewhere ", " elsewhere)
        string(CONCAT problem "TRELLION_UPDATER_PUBKEY is the dev service's key, whose private half is public; "
                              "a build that talks to ${elsewhere} needs the release signer's own key (or none).")
    endif()
    set(${key_out} "${key}" PARENT_SCOPE)
    set(${problem_out} "${problem}" PARENT_SCOPE)
endfunction()
