# The core's libraries, for Halvorn's own build and for the fuzz targets
# (fuzz/CMakeLists.txt), which link them rather than repeat their sources.
get_filename_component(halvorn_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The core, one library a folder, each linked only to the layer below it, so
# that a dependency running the wrong way fails to link: state at the bottom,
# the engine link on it, tuning and the design files on the engine link.
add_library(halvorn_state STATIC
  ${halvorn_root}/state/command.cpp
  ${halvorn_root}/state/common_dialog.cpp
  ${halvorn_root}/state/folder.cpp
  ${halvorn_root}/state/live_runs.cpp
  ${halvorn_root}/state/numbers.cpp
  ${halvorn_root}/state/os.cpp
  ${halvorn_root}/state/panel.cpp
  ${halvorn_root}/state/process.cpp
  ${halvorn_root}/state/work_value.cpp
)
target_include_directories(halvorn_state PUBLIC ${halvorn_root})

add_library(halvorn_engine STATIC
  ${halvorn_root}/engine/deck.cpp
  ${halvorn_root}/engine/engine_end.cpp
  ${halvorn_root}/engine/link.cpp
  ${halvorn_root}/engine/report.cpp
  ${halvorn_root}/engine/runner.cpp
)
target_link_libraries(halvorn_engine PUBLIC halvorn_state)

add_library(halvorn_tuning STATIC
  ${halvorn_root}/tuning/commands.cpp
  ${halvorn_root}/tuning/construction.cpp
  ${halvorn_root}/tuning/document.cpp
  ${halvorn_root}/tuning/evaluation.cpp
  ${halvorn_root}/tuning/fit.cpp
  ${halvorn_root}/tuning/match.cpp
  ${halvorn_root}/tuning/height.cpp
  ${halvorn_root}/tuning/parasitic.cpp
  ${halvorn_root}/tuning/pattern.cpp
  ${halvorn_root}/tuning/precalc_run.cpp
  ${halvorn_root}/tuning/reactance.cpp
  ${halvorn_root}/tuning/runaway.cpp
  ${halvorn_root}/tuning/sphere.cpp
  ${halvorn_root}/tuning/sweep.cpp
  ${halvorn_root}/tuning/table.cpp
  ${halvorn_root}/tuning/tubes.cpp
  ${halvorn_root}/tuning/map.cpp
  ${halvorn_root}/tuning/map_parts.cpp
  ${halvorn_root}/tuning/workers.cpp
)
# Threads for the map's workers.
find_package(Threads REQUIRED)
target_link_libraries(halvorn_tuning PUBLIC halvorn_engine Threads::Threads)

# The polish, of the tuning layer, in a library of its own: NLopt
# (libnlopt-dev) comes only as a shared library, and halvorn-batch is linked
# statically.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NLOPT REQUIRED IMPORTED_TARGET nlopt)
add_library(halvorn_polish STATIC ${halvorn_root}/tuning/polish.cpp)
target_link_libraries(halvorn_polish PUBLIC halvorn_tuning PRIVATE PkgConfig::NLOPT)

add_library(halvorn_files STATIC
  ${halvorn_root}/files/choose.cpp
  ${halvorn_root}/files/deck_reader.cpp
  ${halvorn_root}/files/open.cpp
  ${halvorn_root}/files/touchstone.cpp
  ${halvorn_root}/files/save.cpp
  ${halvorn_root}/files/whole_file.cpp
)
target_link_libraries(halvorn_files PUBLIC halvorn_engine)

# The whole core, for the faces that bind to it.
add_library(halvorn_core INTERFACE)
target_link_libraries(halvorn_core INTERFACE halvorn_tuning halvorn_files)
