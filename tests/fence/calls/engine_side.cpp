void check_design_from_above() {}
