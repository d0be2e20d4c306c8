! two ports, their own references
[Version] 2.0
# MHz S RI R 50
[Number of Ports] 2
[Two-Port Data Order] 21_12
[Number of Frequencies] 3
[Reference] 50
75
[Network Data]
1 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8
2 0.1 0.2 0.3 0.4
  0.5 0.6 0.7 0.8
3 -0.1 0 0 0.1 0.2 0 0 -0.3 ! last
[Noise Data]
1 1.5 0.5 45 0.3
[End]
