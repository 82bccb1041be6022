# Every third-party library as one imported target, found through pkg-config
# where Debian ships a .pc file and by hand where it does not.

pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl)
pkg_check_modules(GLU REQUIRED IMPORTED_TARGET glu gl)
pkg_check_modules(SIGCXX REQUIRED IMPORTED_TARGET sigc++-3.0)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)
pkg_check_modules(SILLY REQUIRED IMPORTED_TARGET SILLY)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile)
pkg_check_modules(ODE REQUIRED IMPORTED_TARGET ode)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.2)
pkg_check_modules(CEGUI REQUIRED IMPORTED_TARGET CEGUI-0 CEGUI-0-OPENGL glew)

find_package(Threads REQUIRED)
find_package(GTest)

# FANN ships one .pc for its double build; the game uses the float build.
find_path(FANN_INCLUDE_DIR floatfann.h REQUIRED)
find_library(FANN_LIBRARY floatfann REQUIRED)
add_library(Deps::FANN INTERFACE IMPORTED)
target_include_directories(Deps::FANN INTERFACE ${FANN_INCLUDE_DIR})
target_link_libraries(Deps::FANN INTERFACE ${FANN_LIBRARY})

# luabind 0.9.1 as Debian builds it: against Lua 5.2, with C++11 features on.
find_library(LUABIND_LIBRARY luabind REQUIRED)
add_library(Deps::Luabind INTERFACE IMPORTED)
target_link_libraries(Deps::Luabind INTERFACE ${LUABIND_LIBRARY} PkgConfig::LUA)
# Its headers include boost/bind.hpp for the global placeholders _1, _2, ...
# they use; saying so keeps Boost from printing a note in every file.
target_compile_definitions(Deps::Luabind INTERFACE LUABIND_USE_CXX11 BOOST_BIND_GLOBAL_PLACEHOLDERS)
