# Every source of a folder belongs to its target; new files are picked up at the next build.
function(tervane_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
