# Warnings for our own targets: call kvr_warnings(<target>) on every target we define.
function(kvr_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(KVR_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
