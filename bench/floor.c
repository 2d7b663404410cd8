/* The process floor: a static program that only exits. What any program
   started by a BBS costs at the least on this machine. */
int main(void) {
  return 0;
}
