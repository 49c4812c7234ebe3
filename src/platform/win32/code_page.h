// The console's output code page for the run.
#pragma once

// Shows the program's bytes as the characters they are: the console's output
// code page becomes the process's ANSI code page, where they differ.
void UseAnsiCodePageForOutput();
// Puts back the code page the console had before; the console is the user's
// and outlives the program.
void PutBackConsoleCodePage();
