// Stand-in declarations of the front-end scene's later pieces: the
// character sprite's looks (see README.md); they are members of the
// character sprite, recorded here.
#pragma once
