# The build stamp that error entries carry ("ver:"), in the form "Www Mmm dd hh:mm:ss yyyy" (UTC, the day
# padded with a blank). It is the time of SOURCE_DATE_EPOCH when that is set, else the time of the sources'
# last commit, else the epoch: two builds of one commit carry the same stamp, whenever and wherever they
# are made. A new commit configures the build again, so the stamp follows it.
function(relio_build_stamp out_var)
  set(epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(epoch STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
      if(failed)
        set(epoch "")
      endif()
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --absolute-git-dir
                      OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
      endif()
    endif()
  endif()
  if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch 0)
  endif()
  # string(TIMESTAMP) reads the time from SOURCE_DATE_EPOCH.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP head "%a %b " UTC)
  string(TIMESTAMP day "%d" UTC)
  string(TIMESTAMP tail " %H:%M:%S %Y" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  string(REGEX REPLACE "^0" " " day "${day}")
  set(${out_var} "${head}${day}${tail}" PARENT_SCOPE)
endfunction()
