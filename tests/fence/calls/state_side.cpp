// A lower layer that declares an upper layer's function itself and calls it:
// no include shows it, and a static library links it all the same.
void check_design_from_above();

int state_side()
{
    check_design_from_above();
    return 0;
}
