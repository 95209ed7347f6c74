// Where the libraries that the program loads at run time are found.
//
// The program names them as their Windows files ("printwell.dll",
// "imgdec32.dll"); this is the one place that maps such a name to the shared
// library that stands for it, in the program's own folder (the folder of the
// running executable), beside the program as the output folder holds them.
#pragma once

#include <string>
#include <string_view>

// The full path of the library a Windows library name stands for; empty for
// a name that has no stand-in here.
std::string rurRuntimeLibraryPath(std::string_view windowsName);

// The folder the libraries are loaded from: the program's own folder unless
// replaced (tests point the bridge at their own builds). An empty text goes
// back to the program's folder.
std::string rurRuntimeLibraryFolder();
void rurSetRuntimeLibraryFolder(std::string folder);

// The program that loads a library file in a process of its own before this
// process loads it for the first time (VntLibraryCheck, in the program's own
// folder); tests point it at their build. An empty text goes back to the
// program's folder.
std::string rurLibraryCheckProgram();
void rurSetLibraryCheckProgram(std::string path);
