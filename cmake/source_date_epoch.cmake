# The time stamped into the release's archives and packages, so that the same
# source gives the same bytes (SOURCE_DATE_EPOCH, as reproducible builds
# define it):
#
#   morvatel_source_date_epoch(<variable> <source dir>)
#
# sets <variable> to the environment's SOURCE_DATE_EPOCH when it is set, else
# to the time of the last commit of the git checkout <source dir>, else (a
# source tree without git's history) to MORVATEL_FALLBACK_EPOCH, saying so.
# Called when an archive or a package is made, not at configure, so that a new
# commit takes effect without a new configure.

include_guard(GLOBAL)

# 2026-12-31 00:00:00 UTC: the time of a tree that has no history to ask.
set(MORVATEL_FALLBACK_EPOCH 1798675200)

function(morvatel_source_date_epoch variable source_dir)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    if(NOT epoch MATCHES "^[0-9]+$")
      message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${epoch}\", not a number of seconds")
    endif()
  else()
    find_program(MORVATEL_GIT git)
    set(epoch "")
    if(MORVATEL_GIT)
      execute_process(COMMAND "${MORVATEL_GIT}" -C "${source_dir}" log -1 --format=%ct
                      OUTPUT_VARIABLE epoch ERROR_VARIABLE errors RESULT_VARIABLE failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(failed)
        set(epoch "")
      endif()
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
      message(STATUS "${source_dir} has no git history to take the time of its last commit "
                     "from: archives and packages are stamped ${MORVATEL_FALLBACK_EPOCH} "
                     "(set SOURCE_DATE_EPOCH for another time)")
      set(epoch ${MORVATEL_FALLBACK_EPOCH})
    endif()
  endif()
  set(${variable} ${epoch} PARENT_SCOPE)
endfunction()
