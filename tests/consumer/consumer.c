/* A C program built against an installed Quillomat through pkg-config or
 * find_package: a platform call, toolbox calls, and every installed header
 * compiled together (Quillomat.h includes them all). */
#include <Quillomat.h>
#include <stdio.h>

int main(void) {
  char text[16];
  Handle h = NewHandle(8);
  CopyCString("quillomat", text);
  printf("%s %d %d\n", text, (int)GreatestCommonDenominator(84, 36), h != NULL && GetHandleSize(h) == 8);
  DisposeHandle(h);
  return 0;
}
